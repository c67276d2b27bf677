#pragma once

#include <string>
#include <vector>

namespace mornbell {

enum class EntryKind {
    RegularFile,
    Folder,
    Other, // a FIFO, a socket, a device or a dangling link
};

struct DirectoryEntry {
    std::string name;
    // What the entry is; a symbolic link counts as what it points to.
    EntryKind kind = EntryKind::Other;
};

struct DirectoryListing {
    // Every entry but "." and "..", in the order the file system gives them.
    std::vector<DirectoryEntry> entries;
    // 0 when the whole folder was read, else the errno of the failure (the
    // entries read before it stay).
    int error = 0;
};

DirectoryListing ListDirectory(const std::string& folder);

} // namespace mornbell
