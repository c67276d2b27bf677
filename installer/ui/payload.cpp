/*
 * Turns the resources built into setup into the list of files to install. LoadPayload walks the
 * payload folder, sorts the names and gives each file its bytes, execute flag, progress value and
 * digest. The bytes are views, not copies: they point either into the resource data or into a
 * cache that lives until the program exits. A resource that is not there gives an empty view,
 * which callers take to mean that setup does not carry it.
 */
#include "installer/ui/payload.h"

#include <QDirIterator>
#include <QResource>

#include <algorithm>
#include <map>
#include <mutex>

namespace mornbell::installer {
namespace {

// The closing slash matters: cutting off this prefix turns ":/payload/Languages/English.lan" into
// the relative target "Languages/English.lan".
constexpr const char* kFolderRoot = ":/payload/";

// Programs get the execute bits; the order gives the progress shown.
constexpr const char* kPrograms[] = {"mornbell", "mornbellctl", "manualfetch",
                                     "BackUp",   "Launch",      "upgrade"};

bool IsProgram(const std::string& name) {
    // The whole relative name is compared, so a file of the same name in a subfolder gets no
    // execute bits.
    return std::find_if(std::begin(kPrograms), std::end(kPrograms),
                        [&](const char* p) { return name == p; }) != std::end(kPrograms);
}

// Resources that rcc stored compressed are unpacked once and kept.
std::string_view Bytes(const QString& path) {
    static std::mutex mutex;
    static std::map<QString, QByteArray> unpacked;
    QResource r(path);
    if (!r.isValid()) {
        return {};
    }
    if (r.compressionAlgorithm() == QResource::NoCompression) {
        return {reinterpret_cast<const char*>(r.data()), static_cast<size_t>(r.size())};
    }
    // The lock covers lookup and unpacking. Map nodes do not move when others are added and no
    // entry is erased, so views handed out earlier stay valid.
    std::lock_guard hold(mutex);
    QByteArray& bytes = unpacked[path];
    if (bytes.isEmpty()) {
        bytes = r.uncompressedData();
    }
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// The digests the build worked out for each resource, by its name.
std::map<std::string, std::string> BuildDigests() {
    std::map<std::string, std::string> digests;
    std::string_view text = Bytes(":/payload-digests");
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // "<64 hex digits>  <name>"
        if (line.size() > 66 && line.substr(64, 2) == "  " &&
            line.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos) {
            digests[std::string(line.substr(66))] = std::string(line.substr(0, 64));
        }
    }
    return digests;
}

} // namespace

Payload LoadPayload() {
    Payload p;
    std::vector<std::string> names;
    QDirIterator it(kFolderRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names.push_back(it.next().mid(static_cast<int>(qstrlen(kFolderRoot))).toStdString());
    }
    // Language files first, then programs, then the rest, as the pages show
    // them.
    auto rank = [](const std::string& n) {
        return n.starts_with("Languages/") ? 0 : IsProgram(n) ? 1 : 2;
    };
    // Ordering by name within a rank makes the result independent of the order in which the
    // iterator delivers the files.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    std::map<std::string, std::string> digests = BuildDigests();
    for (size_t i = 0; i < names.size(); ++i) {
        PayloadFile f;
        f.target = names[i];
        f.bytes = Bytes(QString(kFolderRoot) + QString::fromStdString(names[i]));
        f.executable = IsProgram(names[i]);
        // The values climb to 95 for the last file: with three files they are 35, 65 and 95. The
        // rest of the bar is left to the steps after the copy.
        f.progress = 5 + static_cast<int>(90 * (i + 1) / names.size());
        // A name without a digest yields an empty string here, which stands for "not known".
        f.sha256 = digests["payload/" + names[i]];
        p.files.push_back(f);
    }
    p.uninstaller = Bytes(":/payload-shared/mornbell_uninstall");
    p.icon = Bytes(":/payload-outside/kestrowan-mornbell.svg");
    p.uninstallWindow = Bytes(":/payload-shared/mornbell_uninstall_window");
    p.uninstallerSha256 = digests["payload-shared/mornbell_uninstall"];
    p.uninstallWindowSha256 = digests["payload-shared/mornbell_uninstall_window"];
    p.iconSha256 = digests["payload-outside/kestrowan-mornbell.svg"];
    return p;
}

std::string_view PayloadBytes(const std::string& name) {
    return Bytes(QString(kFolderRoot) + QString::fromStdString(name));
}

std::string PayloadVersion() {
    return MORNBELL_VERSION;
}

} // namespace mornbell::installer
