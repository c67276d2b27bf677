/*
 * Turns the English texts that records store into words of the current language, and builds the
 * message for a damaged record. Exact texts are tried first; what is left is taken apart as a
 * number and a unit.
 */
#include "reminders/display_text.h"

#include "common/own_lines.h"

#include "common/language_table.h"
#include "reminders/reminder.h"
#include "reminders/repeat_unit.h"

namespace mornbell::reminders {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Unit {
    const char* word;
    int oneLine;  // "1 <word>"
    int manyLine; // other numbers
};

} // namespace

std::string DisplayRecordText(const std::string& text) {
    if (text == kEveryText) {
        return Lang(kEveryLine);
    }
    if (const RepeatUnit* unit = FindRepeatUnit(text)) {
        return Lang(unit->line);
    }
    if (text == kNoLeadText) {
        return text;
    }
    static const Unit kUnits[] = {{"day", 72, 73}, {"hour", 470, 471}, {"minute", 472, 472}};
    const bool twoDigits = text.size() >= 2 && IsDigit(text[0]) && IsDigit(text[1]);
    const bool oneDigit = !text.empty() && IsDigit(text[0]) && !twoDigits;
    for (const Unit& u : kUnits) {
        if (text.find(u.word) == std::string::npos) {
            continue;
        }
        if (twoDigits) {
            return text.substr(0, 2) + " " + Lang(u.manyLine);
        }
        if (oneDigit) {
            return text.substr(0, 1) + " " + Lang(text[0] == '1' ? u.oneLine : u.manyLine);
        }
    }
    return std::string();
}

std::string DamagedReminderText(const std::string& path) {
    // The name goes in by hand: a language text is never used as a format.
    return OwnText(kLineDamagedReminder, {path});
}

} // namespace mornbell::reminders
