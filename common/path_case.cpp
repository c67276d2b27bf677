/*
 * Maps names onto the disk without regard to case, and turns outside names into single file-name
 * components. ResolvePath walks a relative path one component at a time through ResolveName, which
 * tries the exact spelling before it lists the folder. Nothing is cached, so each lookup sees the
 * disk as it is at that moment.
 */
#include "common/path_case.h"

#include "common/directory_listing.h"
#include "common/utf8_text.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

namespace mornbell {

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ResolveName(const std::string& folder, const std::string& name) {
    std::string exact = JoinPath(folder, name);
    // lstat does not follow links, so a link whose target is missing still counts as found. An
    // exact match wins over a sibling that differs only in case.
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) {
        return exact;
    }
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        if (strcasecmp(e.name.c_str(), name.c_str()) == 0) {
            return JoinPath(folder, e.name);
        }
    }
    return exact;
}

std::string ResolvePath(const std::string& base, const std::string& relative) {
    std::string path = base;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t next = relative.find('/', pos);
        std::string part =
            relative.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        // Empty parts from doubled or outer slashes are skipped: "a//b" resolves "a", then "b"
        // inside it.
        if (!part.empty()) {
            path = ResolveName(path, part);
        }
        if (next == std::string::npos) {
            break;
        }
        pos = next + 1;
    }
    if (!relative.empty() && relative.back() == '/') {
        path += '/';
    }
    return path;
}

std::string SafeFileComponent(const std::string& name, const std::string& fallback) {
    constexpr size_t kMaxComponent = 200;
    constexpr size_t kMaxExtension = 16; // with its dot
    std::string out;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall under 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    // Leading dots would make "..", "." or hidden files.
    size_t lead = out.find_first_not_of(". ");
    out = lead == std::string::npos ? std::string() : out.substr(lead);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    if (out.size() > kMaxComponent) {
        // The extension says what the file is and how it opens: the cut
        // takes bytes from the stem and leaves a short extension whole.
        size_t dot = out.rfind('.');
        // With 250 bytes ending in ".pdf", the extension takes 4 and leaves the stem a budget of
        // 196.
        std::string ext = dot != std::string::npos && dot > 0 && out.size() - dot <= kMaxExtension
                              ? out.substr(dot)
                              : std::string();
        out = CutUtf8Bytes(out, kMaxComponent - ext.size()) + ext;
    }
    return out.empty() ? fallback : out;
}

bool EnsureFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0755) == 0) {
        return true;
    }
    // EEXIST is also reported for a plain file of that name, hence the second test.
    return errno == EEXIST && FolderExists(folder);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace mornbell
