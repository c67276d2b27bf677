#pragma once

#include "mail/local_folders.h"

#include <string>
#include <string_view>

namespace mornbell::mail {

// Writes one message into a new file of a local folder while its text is
// still being produced. The record goes into a hidden temporary file in the
// folder; only Finish() gives it its name, so an abandoned or failed write
// leaves no half record behind.
class MessageFileWriter {
public:
    MessageFileWriter() = default;
    MessageFileWriter(const MessageFileWriter&) = delete;
    MessageFileWriter& operator=(const MessageFileWriter&) = delete;
    ~MessageFileWriter() { Abandon(); }

    // Starts a record for a message of exactly `size` bytes whose first bytes
    // are `head`; `head` must hold the whole header block (the file name is
    // taken from its Message-ID and subject) and is written as the start of
    // the message. False when the file cannot be started.
    bool Begin(const std::string& dataFolder, const std::string& folderName, size_t size,
               std::string_view head, bool spam, const std::string& accountAddress,
               const std::string& accountName);
    // The next bytes of the message. False once any write failed.
    bool Add(std::string_view piece);
    // Ends the record and gives it a name that no file has yet. Fails, and
    // leaves nothing, when a write failed or the message's bytes did not add
    // up to the size given to Begin().
    StoreResult Finish();
    // Drops the record written so far.
    void Abandon();

private:
    bool WriteAll(std::string_view bytes);
    bool Failed(int code);
    StoreResult Failure() const;

    int fd_ = -1;
    std::string tmp_;
    std::string directory_;
    std::string stem_;
    std::string trailer_;
    std::string lastPath_;
    size_t size_ = 0;
    size_t written_ = 0;
    int error_ = 0; // errno of the first failure; 0 while all went well
};

} // namespace mornbell::mail
