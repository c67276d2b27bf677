#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mornbell::helpfetch {

// The settings of the Polish help download (settings root). The help is one
// HTML file; it is installed only when it matches the configured SHA-256
// digest or carries a valid Ed25519 signature (served at address + ".sig")
// of the configured public key. With neither configured nothing is
// installed.
inline constexpr const char* kHelpUrlValue = "HELP_PL_URL";
inline constexpr const char* kHelpSha256Value = "HELP_PL_SHA256";
inline constexpr const char* kHelpPublicKeyValue = "HELP_PL_ED25519_KEY";
inline constexpr const char* kDefaultHelpUrl =
    "https://www.kestrowan.com/mornbell/misc/help_pl.html";
// The help file of an installation, which the Polish help replaces.
inline constexpr const char* kHelpFileName = "help.html";
// The start of the hidden name a new help has in that folder just before it
// is renamed over the old one.
inline constexpr const char* kStagedHelpPrefix = ".help-";
inline constexpr int64_t kMaxHelpBytes = 64ll << 20;
inline constexpr int64_t kMaxSignatureBytes = 1024;
inline constexpr int kPolish = 2;

struct HelpSource {
    std::string url = kDefaultHelpUrl;
    std::string sha256;    // 64 hex digits, or empty
    std::string publicKey; // 64 hex digits of a raw Ed25519 key, or empty
    int64_t maxBytes = kMaxHelpBytes;
    long connectTimeoutSeconds = 20;
    long stallSeconds = 30;
    // The patterns of the progress texts (language lines 1096 to 1098, or
    // their fallbacks); empty: the language lines.
    std::string connectingText;
    std::string rateText;
    std::string plainText;
};

// The stored source; a stored address that is not https:// is ignored.
HelpSource ReadHelpSource();

// What `manualfetch` and `mornbellctl helpfile fetch` report.
struct HelpReport {
    // "installed", "refused" (failed the check), "unchecked" (nothing
    // configured to check against), "failed" (network, status, size, disk),
    // "cancelled".
    std::string status;
    int64_t bytes = 0;
    long httpStatus = 0;
    bool verified = false;
    bool installed = false;
    std::string message; // for the user; empty when installed
};

// Empty when `body` passes the check of `source`, else why not. The
// signature is 64 raw bytes or 128 hex digits (blanks around ignored).
std::string CheckHelp(const std::string& body, const HelpSource& source,
                      const std::string& signature);

// Writes `body` to a temporary file in `folder`, flushed to the disk, and
// renames it over the help file: the old help stays whole until the new one
// is complete.
bool InstallHelp(const std::string& folder, const std::string& body, std::string& error);

using ProgressFn = std::function<void(const std::string&)>;

// Downloads the help (and its signature when a key is configured) into an
// unnamed file in `installFolder`, checks it, and only then gives that file
// the help's name. A help that fails the check, a failed or cancelled
// download, and a process that dies half way leave nothing in the folder;
// without a folder to install in nothing is downloaded. Nothing downloaded
// is ever run.
HelpReport FetchHelp(const HelpSource& source, const std::string& installFolder,
                     const ProgressFn& progress, const std::atomic<bool>* cancel);

} // namespace mornbell::helpfetch
