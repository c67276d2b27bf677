#pragma once

#include "mail/spam_filter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mornbell::mail {

// The texts of a message that a filter is made from; all empty for a filter
// typed from scratch.
struct FilterSource {
    std::string sender;
    std::string subject;
    std::string headers;
    std::string body;
};

// The texts of a message for the editor; the body as readable text.
FilterSource SourceOf(const MessageRecord& record);

// The names of the extra mobile devices, in table order.
std::vector<std::string> MobileDeviceNames();

// A new filter: every field at its starting value, including the original
// form and the reply text (never those of the filter edited last).
CSpamFilter NewFilterDefaults();
// A new filter made from a message: its text is the message's sender.
CSpamFilter FilterFromMessage(const FilterSource& source);

// What the text box holds after the From or Subject choice was clicked:
// a text that is exactly the message's sender or subject follows the
// choice; anything the user typed stays.
std::string TextForFieldChoice(const std::string& current, const FilterSource& source, int field);

// The device list of the editor: "Default" first, then the devices. Index
// 0 stands for the empty name, so a device that is itself called "Default"
// is still told apart.
// The entry for a stored name: 0 for an empty name, -1 for a name that is
// not in the list.
int DeviceEntryFor(const std::string& name, const std::vector<std::string>& devices);
// The stored name of an entry.
std::string DeviceNameOf(int entry, const std::vector<std::string>& devices);

// The ranges of the forwarding options.
inline constexpr int kMessageLimitMin = 1;
inline constexpr int kMessageLimitMax = 50;
inline constexpr int kContextMin = 5;
inline constexpr int kContextMax = 9999;
// A context width of 0 is shown as 100.
int ShownContextWidth(int stored);

// A time of day as stored: that time on 1 January 2000, local time.
int32_t TimeOnReferenceDay(int hour, int minute, int second);
// The local time of day of a stored value, in seconds.
int SecondsOfDay(int32_t stored);
// True when the quiet window ends on the following day.
bool EndsNextDay(int fromSecondsOfDay, int untilSecondsOfDay);

// The page that shows a message text: "<HTML><pre>TEXT</HTML>" with &, <
// and > written as character references.
std::string MessageTextPage(const std::string& text);

} // namespace mornbell::mail
