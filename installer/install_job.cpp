/*
 * Puts the payload files in place in two passes and rolls back when a step fails. The first pass
 * writes each file under a side name next to its target; the second moves the old file aside and
 * renames the new one over. The list of placed files and the list of created folders record what
 * was done, and the undo reads them backwards. Old files are deleted only after the last rename,
 * and the manifest is returned to the caller, not written here. Single files outside the folder
 * take a shorter path, with a flush and one rename.
 */
#include "installer/install_job.h"

#include "common/atomic_file.h"
#include "common/path_case.h"
#include "platform/program_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mornbell::installer {
namespace {

// Expects a path with a slash: "/a/b" gives "/a", and "/a" gives "/" instead of an empty string.
std::string Parent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The side name is in the target's own folder, so the later rename stays on one file system and
// replaces the target in one step. With process 42, "/a/b" and "new" give "/a/.mornbell-new-42-b".
std::string SideName(const std::string& path, const char* kind) {
    return Parent(path) + "/.mornbell-" + kind + "-" + std::to_string(getpid()) + "-" + Base(path);
}

// Creates `path` and its missing parents, recording each folder it made.
bool MakeFolders(const std::string& path, mode_t mode, std::vector<std::string>& created,
                 std::string& error) {
    // Goes from the top down: "/a/b/c" tries "/a", "/a/b" and then "/a/b/c". On the last round pos
    // is npos, so substr gives the whole path and the loop returns.
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), mode) == 0) {
            created.push_back(dir);
        } else if (errno != EEXIST) {
            error = "cannot create " + dir + ": " + std::strerror(errno);
            return false;
        } else {
            // stat follows links, so a symbolic link to a folder is accepted as a parent.
            struct stat st {};
            if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                error = "cannot create " + dir + ": a file is in its place";
                return false;
            }
        }
        if (pos == std::string::npos) {
            return true;
        }
    }
}

// Writes a new file; `sync` flushes it before it is closed (a single file;
// the payload is not flushed). Bytes of setup's own image are copied file
// to file by the kernel from `image` where it can.
bool WriteNew(const std::string& path, std::string_view bytes, mode_t mode, std::string& error,
              bool sync = true, int image = -1) {
    // O_EXCL makes this fail if the name exists, even as a symbolic link, so no existing file is
    // ever overwritten here. Callers therefore unlink a leftover side file first.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    platform::ImageSpan span;
    if (platform::FindImageSpan(image, bytes.data(), bytes.size(), span)) {
        if (platform::CopyImageBytes(span, bytes.size(), fd)) {
            // A kernel copy that stopped half way may have left bytes, so the file is emptied and
            // the position rewound; done is still 0 and the loop below writes everything again.
            done = bytes.size();
        } else if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            close(fd);
            unlink(path.c_str());
            return false;
        }
    }
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno and would repeat for ever, so it is reported as a full
        // disk.
        if (n <= 0) {
            error = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            close(fd);
            unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The umask must not take the execute bits of a program.
    if (fchmod(fd, mode) != 0 || (sync && fsync(fd) != 0) || close(fd) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return false;
    }
    return true;
}

// Says how far one file has come: staged only, old file moved aside, or committed. Undo picks its
// steps from this.
struct Placed {
    std::string target;
    std::string staged;
    std::string aside; // the replaced file, empty when none was there
    bool committed = false;
};

// Works backwards, so that folders are removed from the deepest up. A committed target is deleted
// before its old file is moved back; for the others the staged file goes. rmdir removes only empty
// folders, so one that has gained other contents stays.
void Undo(std::vector<Placed>& placed, const std::vector<std::string>& created) {
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->committed) {
            unlink(it->target.c_str());
            if (!it->aside.empty()) {
                rename(it->aside.c_str(), it->target.c_str());
            }
        } else {
            unlink(it->staged.c_str());
            if (!it->aside.empty()) {
                rename(it->aside.c_str(), it->target.c_str());
            }
        }
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        rmdir(it->c_str());
    }
}

} // namespace

// The folder may not exist yet, so this climbs to the nearest parent that does. If even the root
// gives no answer, the largest value is returned and the space check does not stop the
// installation. Counts the blocks open to ordinary users, not the reserved ones.
uint64_t FreeSpace(const std::string& path) {
    std::string p = path;
    struct statvfs vfs {};
    while (statvfs(p.c_str(), &vfs) != 0) {
        if (p == "/" || p.empty()) {
            return UINT64_MAX;
        }
        p = Parent(p);
    }
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool WriteOutsideFile(const std::string& path, std::string_view bytes, unsigned mode,
                      std::string& error) {
    std::vector<std::string> created;
    if (!MakeFolders(Parent(path), 0755, created, error)) {
        return false;
    }
    std::string staged = SideName(path, "new");
    // Clears a leftover of the same name, which WriteNew would refuse to open.
    unlink(staged.c_str());
    if (!WriteNew(staged, bytes, static_cast<mode_t>(mode), error)) {
        return false;
    }
    if (rename(staged.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(staged.c_str());
        return false;
    }
    return true;
}

InstallOutcome InstallFiles(const std::string& folder, const std::vector<PayloadFile>& files,
                            const InstallStatus& status) {
    InstallOutcome out;
    std::string old;
    // New entries are added to those of the earlier manifest, if it can be read, instead of
    // starting from an empty one.
    if (ReadWholeFile(folder + "/" + kManifestName, old, 16u << 20)) {
        Manifest::Parse(old, out.manifest);
    }
    uint64_t need = kSpaceMargin;
    for (const PayloadFile& f : files) {
        need += f.bytes.size();
    }
    uint64_t free = FreeSpace(folder);
    if (free < need) {
        // The need is rounded up and the free space down, so the message never shows enough room:
        // 1000001 bytes needed become 2 MB, 1999999 free become 1 MB.
        out.error = "not enough free space for " + folder + ": " +
                    std::to_string((need + 999999) / 1000000) + " MB needed, " +
                    std::to_string(free / 1000000) + " MB free";
        return out;
    }

    std::vector<std::string> created;
    status(folder, 4);
    // No file is staged yet, so an undo at this point only has folders to remove.
    std::vector<Placed> none;
    if (!MakeFolders(folder, 0700, created, out.error)) {
        Undo(none, created);
        return out;
    }
    // mkdir does not change the mode of a folder that is already there, so it is set here.
    chmod(folder.c_str(), 0700);
    for (const char* sub : {"Languages", "HTML_files"}) {
        std::string path = ResolveName(folder, sub);
        status(path, 4);
        if (!MakeFolders(path, 0700, created, out.error)) {
            Undo(none, created);
            return out;
        }
    }

    std::vector<Placed> placed;
    placed.reserve(files.size());
    int image = platform::ProgramImageFile();
    // Closes the image file on every way out, including the early returns through fail.
    struct ImageFile {
        int fd;
        ~ImageFile() {
            if (fd >= 0) {
                close(fd);
            }
        }
    } imageFile{image};
    auto fail = [&](std::string error) {
        Undo(placed, created);
        out.error = std::move(error);
        out.ok = false;
        return out;
    };
    // Stage every file first: a full disk or a foreign file stops here, before
    // anything of the old installation is replaced.
    for (const PayloadFile& f : files) {
        Placed p;
        p.target = f.target[0] == '/' ? f.target : ResolvePath(folder, f.target);
        std::string error;
        if (!MakeFolders(Parent(p.target), f.place == EntryPlace::Inside ? 0700 : 0755, created,
                         error)) {
            return fail(error);
        }
        p.staged = SideName(p.target, "new");
        unlink(p.staged.c_str());
        // A file that fails here is not in placed yet: WriteNew removes what it had begun, and
        // fail undoes the ones before it.
        if (!WriteNew(p.staged, f.bytes, f.executable ? 0755 : 0644, error, false, image)) {
            return fail(error);
        }
        placed.push_back(std::move(p));
    }
    // The payload is not flushed file by file (that made setup many times
    // slower than a copy): setup can always run again. The manifest and the
    // list, which decide what the uninstaller removes, are flushed atomic
    // writes.
    for (size_t i = 0; i < files.size(); ++i) {
        // The first pass added exactly one entry per file in order, so the index fits both lists.
        Placed& p = placed[i];
        struct stat st {};
        if (lstat(p.target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                return fail("cannot replace " + p.target + ": a folder is in its place");
            }
            // The old file is renamed, not deleted, so that a failure at a later file can still
            // bring it back.
            p.aside = SideName(p.target, "old");
            unlink(p.aside.c_str());
            if (rename(p.target.c_str(), p.aside.c_str()) != 0) {
                // The old file is still at its target, so Undo must not look for it under the side
                // name.
                p.aside.clear();
                return fail("cannot replace " + p.target + ": " + std::strerror(errno));
            }
        }
        // If this fails, committed is still false but aside is set, so Undo drops the staged file
        // and puts the old one back.
        if (rename(p.staged.c_str(), p.target.c_str()) != 0) {
            return fail("cannot write " + p.target + ": " + std::strerror(errno));
        }
        p.committed = true;
        status(p.target, files[i].progress);
        // Cuts the folder and one slash: with "/opt/x", the target "/opt/x/Languages/a" is listed
        // as "Languages/a". Files outside keep their full path.
        std::string relative =
            files[i].place == EntryPlace::Inside ? p.target.substr(folder.size() + 1) : p.target;
        if (files[i].sha256.empty()) {
            out.manifest.Add(files[i].place, relative, files[i].bytes);
        } else {
            out.manifest.Add({files[i].place, relative, files[i].bytes.size(), files[i].sha256});
        }
    }
    // Only reached when all files are in place; from here on there is no way back to the old ones.
    for (const Placed& p : placed) {
        if (!p.aside.empty()) {
            unlink(p.aside.c_str());
        }
    }
    out.ok = true;
    return out;
}

} // namespace mornbell::installer
