#pragma once

#include <string>

namespace mornbell::reminders {

// The words of the current language for a text that a record stores
// ("Every", a repetition unit, a lead time); empty for any other text.
std::string DisplayRecordText(const std::string& text);

std::string DamagedReminderText(const std::string& path);

} // namespace mornbell::reminders
