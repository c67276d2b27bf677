#pragma once

#include "common/folder_journal.h"

#include <memory>
#include <string>

namespace mornbell::platform {

// A journal of the folder's entries from the kernel's change events;
// changes from the moment it is made count. Never null: where the folder
// cannot be watched, it never vouches for anything.
std::unique_ptr<FolderJournal> MakeFolderJournal(const std::string& folder);

} // namespace mornbell::platform
