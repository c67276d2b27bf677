/*
 * Collects the names of entries that changed in one folder between two calls of TakeChanges. True
 * means the set is complete, even if empty; false means events were missed, the set is empty and
 * the caller has to look at the folder itself. A negative wd_ marks a missing watch, which each
 * call tries to set again on whatever now bears the path.
 */
#include "platform/folder_journal.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace mornbell::platform {
namespace {

constexpr uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;
// IN_ONLYDIR makes adding the watch fail when the path is not a folder; the other two report that
// the folder itself went away.
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

class InotifyFolderJournal final : public FolderJournal {
public:
    explicit InotifyFolderJournal(std::string folder)
        : folder_(std::move(folder)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        Watch();
    }
    ~InotifyFolderJournal() override {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    InotifyFolderJournal(const InotifyFolderJournal&) = delete;
    InotifyFolderJournal& operator=(const InotifyFolderJournal&) = delete;

    bool TakeChanges(std::unordered_set<std::string>& names) override {
        names.clear();
        if (fd_ < 0) {
            return false;
        }
        bool lost = false;
        if (wd_ < 0) {
            // The folder was missing or replaced: what it holds now counts
            // from here.
            Watch();
            // Lost even if the watch now works, because changes made before it were not seen.
            lost = true;
        }
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // EAGAIN only says that the queue is empty, the normal end; another error may hide
                // events.
                if (n < 0 && errno != EAGAIN) {
                    lost = true;
                }
                break;
            }
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An overflow event carries no watch number, so it is let past this test. Once
                // RemoveWatch has set wd_ to -1, the remaining events of the old watch end up
                // here, among them the IN_IGNORED that the removal causes.
                if ((event->mask & IN_Q_OVERFLOW) == 0 && event->wd != wd_) {
                    // Left over from a watch given up before.
                } else if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
                    lost = true;
                    // An overflow drops events but the watch still works. In the other cases it is
                    // given up; after a move it would follow the folder to its new place instead
                    // of staying with the path.
                    if ((event->mask & IN_Q_OVERFLOW) == 0) {
                        RemoveWatch();
                    }
                } else if (event->len > 0) {
                    // The name is padded with null bytes up to len, so its real length is
                    // measured.
                    names.emplace(event->name, strnlen(event->name, event->len));
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (wd_ < 0) {
            // Given up above: the folder that now has the name counts from here.
            Watch();
            lost = true;
        }
        if (lost) {
            // Names gathered before the gap would look like a full list, so they go too.
            names.clear();
            return false;
        }
        return true;
    }

private:
    void Watch() {
        if (fd_ >= 0) {
            wd_ = inotify_add_watch(fd_, folder_.c_str(), kEntryEvents | kFolderEvents);
        }
    }
    void RemoveWatch() {
        if (wd_ >= 0) {
            // The result is ignored: the kernel may have removed the watch already.
            inotify_rm_watch(fd_, wd_);
            wd_ = -1;
        }
    }

    std::string folder_;
    int fd_ = -1;
    int wd_ = -1;
};

} // namespace

std::unique_ptr<FolderJournal> MakeFolderJournal(const std::string& folder) {
    return std::make_unique<InotifyFolderJournal>(folder);
}

} // namespace mornbell::platform
