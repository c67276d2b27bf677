/*
 * Keeps a list of title patterns in settings values named by number and tests window titles
 * against them. Every operation opens the key and reads the values afresh, so nothing is cached
 * between calls. Reading stops at the first missing number; a deleted entry is therefore kept as
 * an empty value, which readers skip and AddEntry() fills again.
 */
#include "popupkiller/kill_list.h"

#include "common/settings_key.h"
#include "common/utf8_text.h"

#include <cstdio>

namespace mornbell::popupkiller {
namespace {

// Must equal the length of kExactMarker, since ParseEntry() compares and cuts off this many bytes.
constexpr size_t kMarkerLength = 5;
// Large enough for any value another program may have stored, so that a
// long entry neither ends the list nor looks free.
constexpr size_t kStoredCapacity = 1 << 20;

bool OpenKey(CSettingsKey& key) {
    return key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey) != 0;
}

// The stored value of every name "000" ... "999" that exists, in order,
// up to the first missing one.
struct StoredEntry {
    std::string name;
    std::string value;
};

std::vector<StoredEntry> ReadStored(CSettingsKey& key) {
    std::vector<StoredEntry> out;
    for (int i = 0; i < kMaxEntries; ++i) {
        std::string name = EntryName(i);
        std::string value;
        if (key.ReadString(name, value, kStoredCapacity) == 0) {
            break;
        }
        out.push_back({std::move(name), std::move(value)});
    }
    return out;
}

} // namespace

// Pads to three digits, so 7 gives "007".
std::string EntryName(int index) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", index);
    return buffer;
}

std::string StoredForm(const std::string& text, bool exact) {
    return exact ? kExactMarker + text : text;
}

KillEntry ParseEntry(const std::string& name, const std::string& stored) {
    KillEntry e;
    e.name = name;
    if (stored.compare(0, kMarkerLength, kExactMarker) == 0) {
        e.exact = true;
        e.text = stored.substr(kMarkerLength);
    } else {
        e.text = stored;
    }
    return e;
}

// False means only that the key could not be opened; an empty list returns true.
bool ReadKillList(std::vector<KillEntry>& entries) {
    entries.clear();
    CSettingsKey key;
    if (!OpenKey(key)) {
        return false;
    }
    for (const StoredEntry& s : ReadStored(key)) {
        if (!s.value.empty()) {
            entries.push_back(ParseEntry(s.name, s.value));
        }
    }
    return true;
}

bool EntryMatches(const KillEntry& entry, const std::string& title) {
    if (entry.exact) {
        return title == entry.text;
    }
    // An empty text would be found in every title, so it is made to match none.
    if (entry.text.empty() || entry.text.find(kExactMarker) != std::string::npos) {
        return false;
    }
    return title.find(entry.text) != std::string::npos;
}

// Takes the first emptied slot, or else the next number. With "000" = "ads", "001" empty and "002"
// = "win", a new text goes to "001"; without that gap it would go to "003". Duplicates are
// compared in stored form, so the same text may exist once as exact and once as a part.
EditResult AddEntry(const std::string& text, bool exact, std::string* name) {
    CSettingsKey key;
    if (!OpenKey(key)) {
        return EditResult::StoreFailed;
    }
    const std::string form = StoredForm(text, exact);
    std::vector<StoredEntry> stored = ReadStored(key);
    std::string free;
    for (const StoredEntry& s : stored) {
        if (s.value == form) {
            if (name) {
                *name = s.name;
            }
            return EditResult::Duplicate;
        }
        // The loop goes on after finding a slot, because a duplicate may still follow.
        if (s.value.empty() && free.empty()) {
            free = s.name;
        }
    }
    if (free.empty()) {
        if (stored.size() >= static_cast<size_t>(kMaxEntries)) {
            return EditResult::Full;
        }
        free = EntryName(static_cast<int>(stored.size()));
    }
    if (key.WriteString(free, form) == 0) {
        return EditResult::StoreFailed;
    }
    if (name) {
        *name = free;
    }
    return EditResult::Done;
}

EditResult ChangeEntry(const std::string& text, bool oldExact, const std::string& newText,
                       bool newExact) {
    CSettingsKey key;
    if (!OpenKey(key)) {
        return EditResult::StoreFailed;
    }
    const std::string form = StoredForm(text, oldExact);
    for (const StoredEntry& s : ReadStored(key)) {
        // Emptied slots are skipped, so an empty text gives NotFound instead of reviving one.
        if (!s.value.empty() && s.value == form) {
            return key.WriteString(s.name, StoredForm(newText, newExact)) != 0
                       ? EditResult::Done
                       : EditResult::StoreFailed;
        }
    }
    return EditResult::NotFound;
}

EditResult DeleteEntry(const std::string& text, bool exact) {
    // Writes an empty value and keeps the name. Removing "001" would hide "002" and all after it.
    return ChangeEntry(text, exact, "", false);
}

// AddEntry() and ChangeEntry() do not apply this limit; callers have to ask.
bool TooShortEntry(const std::string& text) {
    return Utf8Length(text) < kShortEntryChars;
}

} // namespace mornbell::popupkiller
