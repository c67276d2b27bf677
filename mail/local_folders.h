#pragma once

#include "common/confirmation.h"
#include "mail/email_file.h"
#include "mail/message_record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

inline constexpr const char* kMailRootFolder = "email_messages";
inline constexpr const char* kSentFolder = "ZQ_sent";
inline constexpr const char* kTrashFolder = "ZQ_trash";
inline constexpr const char* kSpamFolder = "ZQ_spam";
inline constexpr const char* kUserFolderPrefix = "USER_";
inline constexpr const char* kMailFileExtension = ".zq_mail";

// Every operation takes the program's data folder (the settings value PATH)
// and a mail folder name such as "ZQ_trash" or "USER_Friends"; a folder
// name is one path component and never leaves email_messages.

// The full path of a mail folder (spelt as on disk), empty for a name that
// is not one component.
std::string MailFolderPath(const std::string& dataFolder, const std::string& folderName);

// Creates email_messages and then the folder when missing (an empty name
// creates only the first).
bool EnsureMailFolder(const std::string& dataFolder, const std::string& folderName);

struct StoreResult {
    std::string path;  // empty on failure
    std::string error; // the text of the failure box
};

// Stores a message in a new file of the folder. The name comes from the
// Message-ID, the subject and the clock; a file of that name already there
// is never replaced: the new one gets a numbered name beside it.
StoreResult StoreMessage(const std::string& dataFolder, const std::string& message, bool spam,
                         const std::string& accountAddress, const std::string& accountName,
                         const std::string& folderName);

// The file name StoreMessage starts from (without number and extension),
// for a directory path of `directoryLength` characters.
std::string MessageFileStem(std::string_view message, int seconds, uint64_t tickMs,
                            size_t directoryLength);

struct LocalMessage {
    CEmailFile record;
    std::string path;
    std::string fileName;
    std::string sender;    // decoded
    std::string recipient; // decoded "To"
    std::string subject;   // decoded
    int64_t date = 0;      // seconds since 1970 UTC; 0 when unreadable
    int attachments = 0;
    std::string dateText;
};

// Every readable message file of the folder, sorted by file name. Files
// that cannot be read are left out; the others are all listed.
std::vector<LocalMessage> ListFolder(const std::string& dataFolder, const std::string& folderName);

// A stored message as a list record, for the reader, replies and
// forwarding: headers and body split, sender, subject and date decoded.
MessageRecord StoredMessageRecord(const LocalMessage& message);

// Moves one file into a folder under the same name; false when a file of
// that name is there already (nothing is replaced) or the move fails. With
// `renameOnClash` a numbered name is chosen instead.
bool MoveMessageFile(const std::string& path, const std::string& targetFolderPath,
                     bool renameOnClash = false);

// Each returns the number of files that could not be handled; those are
// kept where they were (the caller beeps for each).
int MoveMessages(const std::string& dataFolder, const std::vector<std::string>& paths,
                 const std::string& targetFolder);
int DeleteMessages(const std::string& dataFolder, const std::vector<std::string>& paths,
                   bool moveToTrash);

// A message from a server's list, to keep a copy of.
struct ServerMessageCopy {
    std::string headers;
    std::string body;
    bool ignored = false;
    std::string accountAddress;
    std::string accountShortName;
};
std::vector<StoreResult> CopyToFolder(const std::string& dataFolder,
                                      const std::vector<ServerMessageCopy>& messages,
                                      const std::string& targetFolder);

// The confirmation boxes of deleting messages in a folder and deleting a
// user folder.
WarningChoiceSetup DeleteMessagesChoice(const std::string& folderName);
WarningChoiceSetup DeleteUserFolderChoice();

struct UserFolder {
    std::string shownName;
    std::string folderName; // "USER_" + shown name
};
std::vector<UserFolder> ListUserFolders(const std::string& dataFolder);
// Creates "USER_<name>", or "USER_<name>[1]" ... "[999]" when taken; the
// name goes through SafeFileComponent. Returns the shown name, empty when
// no folder could be made.
std::string CreateUserFolder(const std::string& dataFolder, const std::string& shownName);
// Renames a user folder; fails (keeping both) when the new name is taken.
bool RenameUserFolder(const std::string& dataFolder, const std::string& oldShownName,
                      const std::string& newShownName, std::string* error = nullptr);
// Removes a user folder; with `moveToTrash` its messages go to ZQ_trash
// first (numbered when a name is taken there), and the folder is kept with
// any message that could not be moved.
bool DeleteUserFolder(const std::string& dataFolder, const std::string& shownName, bool moveToTrash,
                      std::string* error = nullptr);

} // namespace mornbell::mail
