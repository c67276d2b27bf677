#include "mail/sent_folder_keeper.h"

#include "mail/local_folders.h"

namespace mornbell::mail {

bool SentFolderKeeper::KeepSentCopy(const std::string& sentCopy) {
    StoreResult r = StoreMessage(dataFolder_, sentCopy, false, address_, name_, kSentFolder);
    path_ = r.path;
    error_ = r.error;
    return !r.path.empty();
}

} // namespace mornbell::mail
