/*
 * Reads a folder in one pass and classifies each entry, using the type that readdir supplies and
 * asking fstatat only where that is a link or unknown. A failure ends up in the listing's error
 * field beside whatever was read.
 */
#include "common/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mornbell {
namespace {

EntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::RegularFile;
    }
    return S_ISDIR(mode) ? EntryKind::Folder : EntryKind::Other;
}

EntryKind KindOf(DIR* dir, const dirent* e) {
    switch (e->d_type) {
    case DT_REG:
        return EntryKind::RegularFile;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::Other;
    }
    // Links and file systems that do not give the type: ask for it (stat
    // never opens the entry, so a FIFO cannot block here).
    struct stat st {};
    // Flags of 0 make the call follow links, so a link to a folder counts as a folder, while a
    // dangling one fails and becomes Other.
    if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) {
        return EntryKind::Other;
    }
    return KindOfMode(st.st_mode);
}

} // namespace

DirectoryListing ListDirectory(const std::string& folder) {
    DirectoryListing listing;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        listing.error = errno;
        return listing;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            listing.error = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        listing.entries.push_back({e->d_name, KindOf(dir, e)});
    }
    closedir(dir);
    return listing;
}

} // namespace mornbell
