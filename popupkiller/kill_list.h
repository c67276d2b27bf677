#pragma once

#include <string>
#include <vector>

namespace mornbell::popupkiller {

// The marker in front of an entry that must equal the whole title.
inline constexpr const char* kExactMarker = "#@#!#";
inline constexpr int kMaxEntries = 1000;
// Texts shorter than this may match titles the user wants to keep.
inline constexpr size_t kShortEntryChars = 5;

struct KillEntry {
    std::string name; // "000" ... "999"
    std::string text; // without the marker
    bool exact = false;
};

// "000" for 0, "042" for 42, "999" for 999.
std::string EntryName(int index);

// The stored form of an entry: the marker in front when exact.
std::string StoredForm(const std::string& text, bool exact);

// Reads a stored value: exact when it begins with the marker.
KillEntry ParseEntry(const std::string& name, const std::string& stored);

// The entries from "000" up to the first missing name; empty values are
// skipped. False when the settings key cannot be opened or created.
bool ReadKillList(std::vector<KillEntry>& entries);

// Whether a (trimmed) title matches an entry: an exact entry the whole title,
// any other a part of it; a marker inside a substring entry matches nothing.
bool EntryMatches(const KillEntry& entry, const std::string& title);

enum class EditResult { Done, Duplicate, Full, NotFound, StoreFailed };

// Writes the entry under the first missing or empty name. A text already on
// the list (the same stored form) and a list whose 1,000 names are all in
// use are refused and change nothing. `name` receives the name used (or the
// existing entry's name for a duplicate).
EditResult AddEntry(const std::string& text, bool exact, std::string* name = nullptr);

// Empties the entry whose stored form equals the text's; later names keep
// their places.
EditResult DeleteEntry(const std::string& text, bool exact);

// Rewrites the entry of the old form with the new one.
EditResult ChangeEntry(const std::string& text, bool oldExact, const std::string& newText,
                       bool newExact);

// True when the text has fewer than 5 characters.
bool TooShortEntry(const std::string& text);

} // namespace mornbell::popupkiller
