#pragma once

#include "mail/mobile_text.h"

#include <string>
#include <vector>

namespace mornbell::mail {

// Values of the settings root for forwarding to a phone.
inline constexpr const char* kForwardServerValue = "_FORWARD_TO_MOBILE_SMTPserver";
inline constexpr const char* kForwardFromValue = "_FORWARD_TO_MOBILE_from";
inline constexpr const char* kForwardToValue = "_FORWARD_TO_MOBILE_to";
inline constexpr const char* kForwardMaxLengthValue = "_FORWARD_TO_MOBILE_max_message_lenght";
// Used where the two above are empty; empty until the user fills them (the
// page's default button takes them from the first account that sends).
inline constexpr const char* kForwardFallbackServerValue = "_FORWARD_TO_MOBILE_fallback_SMTPserver";
inline constexpr const char* kForwardFallbackFromValue = "_FORWARD_TO_MOBILE_fallback_from";
// Most texts sent to phones in one hour; missing: kDefaultForwardsPerHour,
// 0: no limit.
inline constexpr const char* kForwardPerHourValue = "_FORWARD_TO_MOBILE_max_per_hour";
inline constexpr int kDefaultForwardsPerHour = 30;

inline constexpr const char* kForwardNoDateValue = "_SETUP_FILTERS_FORWARDING_DONT_INCLUDE_DATE";
inline constexpr const char* kForwardNoSubjectValue =
    "_SETUP_FILTERS_FORWARDING_DONT_INCLUDE_SUBJECT";
inline constexpr const char* kForwardNoFromValue = "_SETUP_FILTERS_FORWARDING_DONT_INCLUDE_FROM";
inline constexpr const char* kForwardKeepShortValue = "_SETUP_FILTERS_FORWARDING_KEEP_SHORT";
inline constexpr const char* kForwardRemoveSpacesValue = "_SETUP_FILTERS_FORWARDING_REMOVE_SPACES";
inline constexpr const char* kForwardParseBodyValue = "_SETUP_FILTERS_FORWARDING_PARSE_BODY";
inline constexpr const char* kForwardTag1Value = "_SETUP_FILTERS_FORWARDING_PARSE_BODY_TAG1";
inline constexpr const char* kForwardTag2Value = "_SETUP_FILTERS_FORWARDING_PARSE_BODY_TAG2";
inline constexpr const char* kForwardSubjectValue = "_SETUP_FILTERS_FORWARDING_SUBJECT_OF_MESSAGE";

// Auto-responder values under EmailAccounts.
inline constexpr const char* kResponderIgnoreListValue = "AUTO_RESPONDER_IGONORE_LIST";
// "At most one reply per sender in N days"; missing or 0: every message.
inline constexpr const char* kResponderDaysPerSenderValue = "AUTO_RESPONDER_DAYS_PER_SENDER";

// One extra device of the MobileDevices key.
struct MobileDevice {
    std::string name;
    std::string email;
    int maxChars = 0; // 0: no limit
    bool operator==(const MobileDevice&) const = default;
};
inline constexpr int kMaxMobileDevices = 1000;

// The table as stored; stops at the first entry without name or address.
std::vector<MobileDevice> LoadMobileDevices();
// Why the table cannot be stored (an empty or repeated name, an address
// without "@"), as the language text to show; empty when it can.
std::string CheckMobileDevices(const std::vector<MobileDevice>& devices);
// Writes every entry at its place, and only then deletes the entries behind
// the new end. False (and nothing written) when CheckMobileDevices refuses.
bool SaveMobileDevices(const std::vector<MobileDevice>& devices, std::string& error);
// "name [email]".
std::string DeviceListText(const MobileDevice& device);

// Where and how one text goes.
struct ForwardSettings {
    std::string server;
    std::string from;
    std::string to;
    int maxChars = 0;
    int perHour = kDefaultForwardsPerHour;
    ForwardShape shape;
};
// The stored settings, with the fallback server and sender where the own
// ones are empty.
ForwardSettings ReadForwardSettings();

// The log of a destination, in HTML_files: the device name as one
// file-name component, or "default".
std::string ForwardingLogName(const std::string& deviceName);

// The cap on texts sent to phones in one hour, for the whole program.
// Taken texts count for an hour.
bool TakeForwardingAllowance(int perHour);

} // namespace mornbell::mail
