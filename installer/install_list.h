#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::installer {

// The list of every installation folder of this user, shared by the
// installer and the uninstaller: mornbell_uninstall.dat in the shared folder.
// Its bytes: the header line, then "?" folder "*" CR LF per installation.

inline constexpr const char* kInstallListName = "mornbell_uninstall.dat";
inline constexpr std::string_view kInstallListHeader =
    "// Please do not modify or delete this file - it's necesary for Mornbell to uninstall "
    "correctly.\r\n";

// Every folder of the file: for each "?", the text up to the next "*". All
// of them, however many and however long.
std::vector<std::string> ParseInstallList(std::string_view bytes);
std::string FormatInstallList(const std::vector<std::string>& folders);

// Why `folder` cannot be listed ('?', '*', CR or LF in it); empty when it can.
std::string InstallListProblem(const std::string& folder);

// The folder as the system names it: symbolic links and "." / ".." resolved
// as far as the path exists, no trailing slash.
std::string CanonicalFolder(const std::string& folder);
// Canonical paths compared without regard to letter case.
bool SameFolder(const std::string& a, const std::string& b);

// The file on disk. Each change reads, changes and writes the file while it
// holds an flock on a lock file beside it; the new text replaces the old by
// rename, so that a reader never sees half a list.
class InstallListFile {
public:
    explicit InstallListFile(std::string path);

    const std::string& Path() const { return path_; }
    // The folders; an absent file is an empty list.
    bool Read(std::vector<std::string>& folders, std::string& error) const;
    // Adds `folder` unless the same folder is listed.
    bool Add(const std::string& folder, std::string& error);
    // Removes the first entry for the same folder. `remaining` is the number
    // of folders left; at 0 the file is deleted.
    bool Remove(const std::string& folder, size_t& remaining, std::string& error);

private:
    std::string path_;
};

} // namespace mornbell::installer
