#pragma once

#include "common/https_get.h"
#include "plugins/catalogue.h"

#include <atomic>
#include <functional>
#include <string>

namespace mornbell::plugins {

// The settings value of the catalogue's base address, and its default.
inline constexpr const char* kCatalogueUrlValue = "PLUGINS_CATALOGUE_URL";
inline constexpr const char* kDefaultCatalogueUrl = "https://www.kestrowan.com/mornbell/plugins/";

// How the catalogue and the libraries are fetched.
struct HttpSettings {
    std::string baseUrl = kDefaultCatalogueUrl; // ends in '/'
    // A proxy is used only when on with a server and a port other than 0;
    // with it off the environment's proxy variables apply, as for every
    // program of the desktop.
    bool proxyUse = false;
    std::string proxyServer;
    long proxyPort = 0;
    long connectTimeoutSeconds = 20;
    // A transfer slower than one byte a second for this long is given up.
    long stallSeconds = 30;
};

// The settings as stored (PLUGINS_CATALOGUE_URL, PROXY_USE, PROXY_SERVER,
// PROXY_PORT).
HttpSettings ReadHttpSettings();
// True for an https:// address; the base address is stored with a final '/'.
bool AcceptableBaseUrl(const std::string& url);
std::string NormalisedBaseUrl(const std::string& url);

// The progress texts of a transfer (language lines 1096 to 1098 and the
// connection's steps). Called on the transfer's thread.
using ProgressFn = std::function<void(const std::string& text)>;

using mornbell::ProgressText;

// One connection kept between the transfers of a task: the catalogue and
// then the library it names come over the same connection.
using HttpSession = HttpsSession;

struct FetchResult {
    bool ok = false;
    std::string body;
    long status = 0;
    // For the user: libcurl's own text, or the status, or what did not match.
    std::string error;
    // The transport failed (a connection error box with the proxy hint).
    bool connectionError = false;
};

// Fetches base + "plugins.dat" (at most kMaxCatalogueBody bytes).
FetchResult FetchCatalogue(const HttpSettings& settings, const ProgressFn& progress,
                           const std::atomic<bool>* cancel = nullptr,
                           HttpSession* session = nullptr);

struct DownloadResult {
    bool ok = false;
    std::string installed; // the library's path
    int64_t size = 0;
    std::string sha256;
    std::string error;
    bool connectionError = false;
    bool alreadyInstalled = false;
    bool replaced = false; // an installed library of another build was replaced
};

// What a download does when the record's library is there already.
enum class IfInstalled {
    Refuse,            // refused as installed (language line 408)
    ReplaceOtherBuild, // replaced when it is not the record's build, else refused
};

// Downloads one record into `pluginsFolder`: refused without a plain name,
// a digest and a size, or when the library is there already (unless
// `ifInstalled` lets another build of it be replaced). The body goes to a
// temporary file in the folder, never more than the record's size, and is
// put in place only when size and digest match; an archive is unpacked
// under its rules first. A new library is linked in and never replaces
// anything; an update is renamed over the library it was compared with, and
// refused when another file took that name meanwhile. Nothing refused
// leaves a file behind, and an existing file is never opened for writing.
// What delivered the library is remembered (kPluginsDeliveredKey).
DownloadResult DownloadPlugin(const HttpSettings& settings, const CatalogueRecord& record,
                              const std::string& pluginsFolder, const ProgressFn& progress,
                              const std::atomic<bool>* cancel = nullptr,
                              HttpSession* session = nullptr,
                              IfInstalled ifInstalled = IfInstalled::Refuse);

// Unpacks a .tar.gz that may hold only NAME.so and files below NAME_plugin_/
// into the fresh folder `into`. Empty on success, else the refused entry.
std::string UnpackPluginArchive(const std::string& archive, const std::string& name,
                                const std::string& into);

} // namespace mornbell::plugins
