/*
 * Hands each step of a sent copy to one MessageFileWriter, which EndSentCopy abandons or finishes.
 */
#include "mail/sent_folder_keeper.h"

#include "mail/local_folders.h"

namespace mornbell::mail {

void SentFolderKeeper::BeginSentCopy(size_t size, std::string_view head) {
    // Cleared here, since a refused send returns from EndSentCopy without setting them and would
    // leave the previous copy's result.
    path_.clear();
    error_.clear();
    writer_.Begin(dataFolder_, kSentFolder, size, head, false, address_, name_);
}

void SentFolderKeeper::AddToSentCopy(std::string_view piece) {
    writer_.Add(piece);
}

bool SentFolderKeeper::EndSentCopy(bool accepted) {
    if (!accepted) {
        writer_.Abandon();
        return false;
    }
    StoreResult r = writer_.Finish();
    path_ = r.path;
    error_ = r.error;
    return !r.path.empty();
}

} // namespace mornbell::mail
