/*
 * Keeps mail messages as files in folders directly below one mail root, and lists, stores, moves
 * and deletes them; user folders are such folders whose name starts with a fixed prefix. Nothing
 * is cached here: each call works out its paths again and reads the directory as it then stands.
 * Folder names become paths in MailFolderPath, which answers an unusable name with an empty path,
 * so a caller checks for that before joining a file name to it. Moves, including those to the
 * trash, end in MoveTo, which reports a taken name instead of replacing the file, and
 * MoveMessageFile then tries numbered names if allowed.
 */
#include "mail/local_folders.h"

#include "common/atomic_file.h"
#include "common/directory_listing.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/regular_file.h"
#include "mail/mail_date.h"
#include "mail/mail_settings.h"
#include "mail/message_file_writer.h"
#include "mail/mime_extract.h"
#include "mail/mime_header.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace mornbell::mail {
namespace {

// A name with a slash, or "." or "..", would lead out of the mail root or back to it. A NUL would
// end the path early once it is passed on as a C string.
bool IsOneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The name must be longer than the extension, so a file called just the extension does not count.
// Case is ignored.
bool HasMailExtension(const std::string& name) {
    size_t n = std::strlen(kMailFileExtension);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, kMailFileExtension) == 0;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "stem.ext" with " (n)" or "_n" put before the extension.
std::string NumberedFileName(const std::string& name, int n) {
    // With n = 2, "a.b.txt" becomes "a.b_2.txt". A name without a dot, or with its only dot in
    // front, gets the number at its end: ".x" becomes ".x_2".
    if (n == 0) {
        return name;
    }
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name + "_" + std::to_string(n);
    }
    return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

// Copies a file's bytes into `target`, never replacing it.
bool CopyNew(const std::string& from, const std::string& target, bool& exists) {
    std::string bytes;
    exists = false;
    if (!ReadWholeFile(from, bytes, CEmailFile::kMaxFileSize)) {
        return false;
    }
    return WriteNewFileAtomically(target, bytes, &exists);
}

// Uses link and unlink because link fails on an existing target, where rename would replace it.
// Between the two calls the message has both names, so an interruption leaves it twice rather than
// not at all. False with `exists` set means the name is taken; false without it means another name
// would not help.
bool MoveTo(const std::string& path, const std::string& target, bool& exists) {
    exists = false;
    if (link(path.c_str(), target.c_str()) == 0) {
        unlink(path.c_str());
        return true;
    }
    if (errno == EEXIST) {
        exists = true;
        return false;
    }
    // Another file system, or one without hard links: copy, then remove.
    if (!CopyNew(path, target, exists)) {
        return false;
    }
    unlink(path.c_str());
    return true;
}

std::string MailRoot(const std::string& dataFolder) {
    return ResolveName(dataFolder, kMailRootFolder);
}

// The check covers the prefixed name, so a slash in the shown name is refused before a path is
// built. The empty result is treated as "no such folder" by the rename and delete functions.
std::string UserFolderPath(const std::string& dataFolder, const std::string& shownName) {
    if (!IsOneComponent(kUserFolderPrefix + shownName)) {
        return {};
    }
    return MailFolderPath(dataFolder, kUserFolderPrefix + shownName);
}

} // namespace

// An empty folder name stands for the mail root itself, while a name that is not a single
// component gives an empty path.
std::string MailFolderPath(const std::string& dataFolder, const std::string& folderName) {
    if (folderName.empty()) {
        return MailRoot(dataFolder);
    }
    if (!IsOneComponent(folderName)) {
        return {};
    }
    return ResolveName(MailRoot(dataFolder), folderName);
}

// The root is ensured first, so it may have been created even when the folder name then proves
// unusable and the result is false.
bool EnsureMailFolder(const std::string& dataFolder, const std::string& folderName) {
    if (!EnsureFolder(MailRoot(dataFolder))) {
        return false;
    }
    if (folderName.empty()) {
        return true;
    }
    std::string path = MailFolderPath(dataFolder, folderName);
    return !path.empty() && EnsureFolder(path);
}

// Joins Message-ID, subject, seconds and ticks, then keeps only ASCII letters, digits and
// underscores: an id "<a.1@b>" with subject "Hi you", 5 seconds and tick 1234 gives
// "a1b_Hiyou_51234".
std::string MessageFileStem(std::string_view message, int seconds, uint64_t tickMs,
                            size_t directoryLength) {
    std::string subject = GetSubject(message);
    DecodeEncodedWords(subject);
    std::string raw = GetMessageId(message) + "_" + subject + "_" + std::to_string(seconds) +
                      std::to_string(tickMs);
    std::string name;
    // The 260 counts raw bytes, including those the filter drops, so the name can come out much
    // shorter.
    for (size_t i = 0; i < raw.size() && i < 260; ++i) {
        char c = raw[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_') {
            name += c;
        }
    }
    // The path stays within 250 characters before the extension; a long
    // folder path still leaves a name, and a name stays well inside the
    // 255 bytes a file system allows.
    size_t limit = directoryLength < 250 ? 250 - directoryLength : 0;
    // A directory length of 100 leaves 150 characters; 10 would leave 240 and is cut to 230; 245
    // would leave 5 and is raised to 24.
    limit = std::clamp<size_t>(limit, 24, 230);
    if (name.size() > limit) {
        name.resize(limit);
    }
    return name;
}

StoreResult StoreMessage(const std::string& dataFolder, const std::string& message, bool spam,
                         const std::string& accountAddress, const std::string& accountName,
                         const std::string& folderName) {
    MessageFileWriter writer;
    writer.Begin(dataFolder, folderName, message.size(), message, spam, accountAddress,
                 accountName);
    return writer.Finish();
}

// The order is that of the file names' bytes, not of the dates. An unusable folder name gives an
// empty list.
std::vector<LocalMessage> ListFolder(const std::string& dataFolder, const std::string& folderName) {
    std::vector<LocalMessage> list;
    std::string folder = MailFolderPath(dataFolder, folderName);
    if (folder.empty()) {
        return list;
    }
    std::vector<std::string> names;
    // Only regular files: opening a FIFO or a device would wait for a writer.
    for (const DirectoryEntry& e : ListDirectory(folder).entries) {
        if (e.name[0] != '.' && HasMailExtension(e.name) && e.kind == EntryKind::RegularFile) {
            names.push_back(e.name);
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        LocalMessage m;
        m.path = JoinPath(folder, name);
        std::string bytes;
        // A file that is too large, unreadable or not a valid record is passed over silently, so
        // the list can be shorter than the folder.
        if (!ReadRegularFile(m.path, bytes, CEmailFile::kMaxFileSize) ||
            !m.record.Deserialize(bytes)) {
            continue;
        }
        m.fileName = name;
        const std::string& raw = m.record.m_strMessage;
        m.sender = DecodedHeader(raw, "From");
        m.recipient = DecodedHeader(raw, "To");
        m.subject = DecodedHeader(raw, "Subject");
        m.dateText = GetDate(raw);
        ParseMailDate(m.dateText, m.date);
        MessageParts parts = SplitMessage(raw);
        m.attachments =
            static_cast<int>(ExtractAttachments({}, parts.body, false, parts.headers).Count());
        // `raw` refers into m.record, so nothing may use it after this move.
        list.push_back(std::move(m));
    }
    return list;
}

// Tries the plain name, then "_1" up to "_9999", and goes on only while the name is taken; any
// other failure ends the loop at once. A file moved into the folder it is already in clashes with
// itself and so gets a number.
bool MoveMessageFile(const std::string& path, const std::string& targetFolderPath,
                     bool renameOnClash) {
    std::string name = BaseName(path);
    for (int n = 0; n < 10000; ++n) {
        bool exists = false;
        if (MoveTo(path, JoinPath(targetFolderPath, NumberedFileName(name, n)), exists)) {
            return true;
        }
        if (!exists || !renameOnClash) {
            return false;
        }
    }
    return false;
}

// Returns how many messages were not moved, 0 being full success. If the target folder cannot be
// made, all of them count as failed.
int MoveMessages(const std::string& dataFolder, const std::vector<std::string>& paths,
                 const std::string& targetFolder) {
    if (!EnsureMailFolder(dataFolder, targetFolder)) {
        return static_cast<int>(paths.size());
    }
    std::string target = MailFolderPath(dataFolder, targetFolder);
    int failed = 0;
    for (const std::string& p : paths) {
        failed += MoveMessageFile(p, target) ? 0 : 1;
    }
    return failed;
}

// Returns the number of failures, as MoveMessages does. Without moveToTrash the files are unlinked
// for good.
int DeleteMessages(const std::string& dataFolder, const std::vector<std::string>& paths,
                   bool moveToTrash) {
    if (moveToTrash) {
        return MoveMessages(dataFolder, paths, kTrashFolder);
    }
    int failed = 0;
    for (const std::string& p : paths) {
        failed += unlink(p.c_str()) == 0 ? 0 : 1;
    }
    return failed;
}

// Relies on the decoded sender, subject and date text that ListFolder filled in, and takes the raw
// forms from the message again. The spam mark becomes m_bIgnored, the reverse of what CopyToFolder
// does.
MessageRecord StoredMessageRecord(const LocalMessage& message) {
    MessageRecord r;
    const std::string& raw = message.record.m_strMessage;
    MessageParts parts = SplitMessage(raw);
    r.m_strHeaders = std::string(parts.headers);
    r.m_strBody = std::string(parts.body);
    r.m_strSenderRaw = GetFrom(raw);
    r.m_strSender = message.sender;
    r.m_strSubjectRaw = GetSubject(raw);
    r.m_strSubject = message.subject;
    r.m_strDate = message.dateText;
    r.m_strMessageId = GetMessageId(raw);
    // The field has 32 bits, so a larger size is held at the maximum instead of wrapping round to
    // a small number.
    r.m_nSize = static_cast<uint32_t>(std::min<size_t>(raw.size(), UINT32_MAX));
    r.m_bIgnored = message.record.m_bSpam;
    r.m_bRead = true;
    return r;
}

// Gives one result per message in the same order; a failed one does not stop the rest. The empty
// line between headers and body is added here, so the headers are expected without their closing
// CR LF.
std::vector<StoreResult> CopyToFolder(const std::string& dataFolder,
                                      const std::vector<ServerMessageCopy>& messages,
                                      const std::string& targetFolder) {
    std::vector<StoreResult> results;
    for (const ServerMessageCopy& m : messages) {
        results.push_back(StoreMessage(dataFolder, m.headers + "\r\n\r\n" + m.body, m.ignored,
                                       m.accountAddress, m.accountShortName, targetFolder));
    }
    return results;
}

WarningChoiceSetup DeleteMessagesChoice(const std::string& folderName) {
    WarningChoiceSetup s;
    s.message = "\r\n" + Lang(351);
    s.checkText = Lang(1372);
    if (EqualsNoCase(folderName, kTrashFolder)) {
        s.doNotRemember = true;
    } else if (EqualsNoCase(folderName, kSpamFolder)) {
        s.valueName = kMoveToTrashConfirm;
    } else {
        s.valueName = kMoveSpamToTrashConfirm;
    }
    return s;
}

WarningChoiceSetup DeleteUserFolderChoice() {
    WarningChoiceSetup s;
    s.message = Lang(1406);
    s.checkText = Lang(1407);
    s.initialState = true;
    return s;
}

// The prefix matches in any case, and a folder named only by the prefix is left out, having no
// shown name. Sorting compares bytes, so upper case comes before lower case.
std::vector<UserFolder> ListUserFolders(const std::string& dataFolder) {
    std::vector<UserFolder> list;
    std::string root = MailRoot(dataFolder);
    size_t n = std::strlen(kUserFolderPrefix);
    for (const DirectoryEntry& e : ListDirectory(root).entries) {
        const std::string& name = e.name;
        if (name[0] == '.' || name.size() <= n ||
            strncasecmp(name.c_str(), kUserFolderPrefix, n) != 0 || e.kind != EntryKind::Folder) {
            continue;
        }
        list.push_back({name.substr(n), name});
    }
    std::sort(list.begin(), list.end(),
              [](const UserFolder& a, const UserFolder& b) { return a.folderName < b.folderName; });
    return list;
}

// Returns the shown name actually used, which can differ from the one asked for, or an empty
// string on failure. If "Work" is taken it tries "Work[1]", up to "Work[999]".
std::string CreateUserFolder(const std::string& dataFolder, const std::string& shownName) {
    if (!EnsureMailFolder(dataFolder, {})) {
        return {};
    }
    std::string base = SafeFileComponent(shownName, "folder");
    std::string root = MailRoot(dataFolder);
    for (int n = 0; n < 1000; ++n) {
        std::string shown = n == 0 ? base : base + "[" + std::to_string(n) + "]";
        std::string path = JoinPath(root, kUserFolderPrefix + shown);
        // mkdir itself tests whether the name is free, so no other program can take it between a
        // check and the creation.
        if (mkdir(path.c_str(), 0755) == 0) {
            return shown;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

// The new name passes through SafeFileComponent and may be changed by it, while the old one must
// match as given. Since an existing target is refused, renaming a folder to its present name fails
// too. `error` may be null and is written only on failure.
bool RenameUserFolder(const std::string& dataFolder, const std::string& oldShownName,
                      const std::string& newShownName, std::string* error) {
    std::string from = UserFolderPath(dataFolder, oldShownName);
    std::string to = JoinPath(MailRoot(dataFolder),
                              kUserFolderPrefix + SafeFileComponent(newShownName, "folder"));
    if (from.empty() || !FolderExists(from)) {
        if (error != nullptr) {
            *error = OwnText(kLineNoSuchFolder);
        }
        return false;
    }
    // RENAME_NOREPLACE: an existing folder of the new name is never
    // replaced (plain rename would replace an empty one).
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return false;
    }
    return true;
}

bool DeleteUserFolder(const std::string& dataFolder, const std::string& shownName, bool moveToTrash,
                      std::string* error) {
    std::string folder = UserFolderPath(dataFolder, shownName);
    if (folder.empty() || !FolderExists(folder)) {
        if (error != nullptr) {
            *error = OwnText(kLineNoSuchFolder);
        }
        return false;
    }
    if (moveToTrash) {
        if (!EnsureMailFolder(dataFolder, kTrashFolder)) {
            if (error != nullptr) {
                *error = OwnText(kLineNoTrashFolder);
            }
            return false;
        }
        std::string trash = MailFolderPath(dataFolder, kTrashFolder);
        int kept = 0;
        std::vector<std::string> names;
        for (const DirectoryEntry& e : ListDirectory(folder).entries) {
            if (HasMailExtension(e.name)) {
                names.push_back(e.name);
            }
        }
        // Numbered names are allowed here because the trash may already hold a file of the same
        // name from another folder.
        for (const std::string& name : names) {
            kept += MoveMessageFile(JoinPath(folder, name), trash, true) ? 0 : 1;
        }
        // One message left behind keeps the whole folder. Those already moved stay in the trash,
        // and a later call deals with the rest.
        if (kept > 0) {
            if (error != nullptr) {
                *error = OwnText(kLineMessagesNotMoved, {std::to_string(kept)});
            }
            return false;
        }
    }
    std::error_code ec;
    // Removes whatever is left, including subfolders and files without the mail extension, which
    // are not moved to the trash. The error_code form reports a failure without throwing.
    std::filesystem::remove_all(folder, ec);
    if (ec) {
        if (error != nullptr) {
            *error = ec.message();
        }
        return false;
    }
    return true;
}

} // namespace mornbell::mail
