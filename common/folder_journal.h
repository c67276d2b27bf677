#pragma once

#include <string>
#include <unordered_set>

namespace mornbell {

// The names in one folder that may have changed since the last question,
// for a reader that keeps what it read from the folder and would otherwise
// have to look at every file again.
class FolderJournal {
public:
    virtual ~FolderJournal() = default;
    // True with the names (without the folder) of every entry created,
    // written, renamed or removed since the previous call, or since the
    // journal was made. False when it cannot tell (lost events, the folder
    // missing or replaced): then anything may have changed.
    virtual bool TakeChanges(std::unordered_set<std::string>& names) = 0;
};

} // namespace mornbell
