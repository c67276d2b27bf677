#pragma once

#include "mail/message_file_writer.h"
#include "mail/smtp_sender.h"

#include <string>

namespace mornbell::mail {

// Keeps the copy of a sent message in the local sent folder (ZQ_sent),
// written while the message goes out; a send that fails leaves no file.
class SentFolderKeeper : public SentCopyKeeper {
public:
    SentFolderKeeper(std::string dataFolder, std::string accountAddress, std::string accountName)
        : dataFolder_(std::move(dataFolder)), address_(std::move(accountAddress)),
          name_(std::move(accountName)) {}

    void BeginSentCopy(size_t size, std::string_view head) override;
    void AddToSentCopy(std::string_view piece) override;
    bool EndSentCopy(bool accepted) override;

    // Where the copy went, or why it could not be kept.
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    std::string dataFolder_;
    std::string address_;
    std::string name_;
    MessageFileWriter writer_;
    std::string path_;
    std::string error_;
};

} // namespace mornbell::mail
