/*
 * Keeps the phone table and the forwarding options in the current user's settings, and holds the
 * hourly cap on forwarded texts. Each device takes three string values that begin with its index,
 * counted from 0 without gaps, so loading ends at the first incomplete entry and saving clears
 * what lies behind the new end. Saving runs the check first and takes the table's lock once that
 * has passed. Load and save share that lock; the cap has its own and remembers its send times in
 * memory, so it starts empty with the program.
 */
#include "mail/mobile_devices.h"

#include "common/language_table.h"
#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <set>

namespace mornbell::mail {
namespace {

std::mutex g_devicesMutex; // guards the MobileDevices key while it is read or written

std::string NameValue(int i) {
    return std::to_string(i) + "_Mobile_device_friendly_name";
}
std::string EmailValue(int i) {
    return std::to_string(i) + "_Mobile_device_email";
}
std::string MaxValue(int i) {
    return std::to_string(i) + "_Mobile_device_max_char";
}

// The result of ReadString is dropped, so callers cannot tell a missing value from an empty one.
// Where that matters, as for the hourly cap and the subject, ReadString is called directly.
std::string Text(CSettingsKey& key, const std::string& name) {
    std::string text;
    key.ReadString(name, text, 4096);
    return text;
}

int Number(CSettingsKey& key, const std::string& name) {
    return static_cast<int>(ParseLeadingNumber(Text(key, name)));
}

} // namespace

std::vector<MobileDevice> LoadMobileDevices() {
    std::lock_guard guard(g_devicesMutex);
    std::vector<MobileDevice> out;
    CSettingsKey key;
    if (!key.Open(Hive::CurrentUser, kMobileDevicesKey)) {
        return out;
    }
    for (int i = 0; i < kMaxMobileDevices; ++i) {
        MobileDevice d{Text(key, NameValue(i)), Text(key, EmailValue(i)), Number(key, MaxValue(i))};
        // A gap would hide every entry behind it. CheckMobileDevices refuses an empty name and an
        // address without "@", so a saved entry does not end the table early.
        if (d.name.empty() || d.email.empty()) {
            break;
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::string CheckMobileDevices(const std::vector<MobileDevice>& devices) {
    if (devices.size() > static_cast<size_t>(kMaxMobileDevices)) {
        return OwnText(kLineTooManyDevices, {std::to_string(kMaxMobileDevices)});
    }
    std::set<std::string> names;
    for (const MobileDevice& d : devices) {
        if (d.name.empty()) {
            return OwnText(kLineDeviceNameEmpty);
        }
        // The comparison is exact: "Phone" and "phone" are two names.
        if (!names.insert(d.name).second) {
            return OwnText(kLineDeviceNameTwice, {d.name});
        }
        if (d.email.find('@') == std::string::npos) {
            return OwnText(kLineDeviceAddressNoAt, {d.name});
        }
        if (d.maxChars < 0) {
            return OwnText(kLineDeviceMaxNegative, {d.name});
        }
    }
    return {};
}

bool SaveMobileDevices(const std::vector<MobileDevice>& devices, std::string& error) {
    error = CheckMobileDevices(devices);
    if (!error.empty()) {
        return false;
    }
    std::lock_guard guard(g_devicesMutex);
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kMobileDevicesKey)) {
        error = OwnText(kLineSettingsNotSaved);
        return false;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        int n = static_cast<int>(i);
        // A failed write leaves the values written so far in place and the old tail untouched.
        if (!key.WriteString(NameValue(n), devices[i].name) ||
            !key.WriteString(EmailValue(n), devices[i].email) ||
            !key.WriteString(MaxValue(n), std::to_string(devices[i].maxChars))) {
            error = OwnText(kLineSettingsNotSaved);
            return false;
        }
    }
    // The old entries behind the new end go only once the new table stands.
    for (int i = static_cast<int>(devices.size()); i < kMaxMobileDevices; ++i) {
        std::string probe;
        // One readable value is enough to count as an entry, so a partly filled one is cleared
        // too. Saving 2 devices over 5 deletes the indexes 2, 3 and 4 and stops at 5.
        bool any = key.ReadString(NameValue(i), probe, 4096) ||
                   key.ReadString(EmailValue(i), probe, 4096) ||
                   key.ReadString(MaxValue(i), probe, 4096);
        if (!any) {
            break;
        }
        key.DeleteValue(NameValue(i));
        key.DeleteValue(EmailValue(i));
        key.DeleteValue(MaxValue(i));
    }
    return true;
}

std::string DeviceListText(const MobileDevice& d) {
    return d.name + " [" + d.email + "]";
}

ForwardSettings ReadForwardSettings() {
    ForwardSettings s;
    // Set before the key is opened, so that a default subject stands even without a settings root.
    s.shape.subject = Lang(573);
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return s;
    }
    s.server = Text(root, kForwardServerValue);
    if (s.server.empty()) {
        s.server = Text(root, kForwardFallbackServerValue);
    }
    s.from = Text(root, kForwardFromValue);
    if (s.from.empty()) {
        s.from = Text(root, kForwardFallbackFromValue);
    }
    s.to = Text(root, kForwardToValue);
    s.maxChars = std::max(0, Number(root, kForwardMaxLengthValue));
    std::string perHour;
    // Number would not show that the value is missing; here a missing one keeps
    // kDefaultForwardsPerHour instead of a number that could mean no limit.
    if (root.ReadString(kForwardPerHourValue, perHour, 64)) {
        s.perHour = std::max(0, static_cast<int>(ParseLeadingNumber(perHour)));
    }
    ForwardShape& f = s.shape;
    // These values say what to leave out, so the test is inverted: exactly 1 drops the line, while
    // the switches below turn on with any non-zero number.
    f.includeDate = Number(root, kForwardNoDateValue) != 1;
    f.includeSubject = Number(root, kForwardNoSubjectValue) != 1;
    f.includeFrom = Number(root, kForwardNoFromValue) != 1;
    f.keepShort = Number(root, kForwardKeepShortValue) != 0;
    f.removeSpaces = Number(root, kForwardRemoveSpacesValue) != 0;
    f.parseBody = Number(root, kForwardParseBodyValue) != 0;
    f.tag1 = Text(root, kForwardTag1Value);
    f.tag2 = Text(root, kForwardTag2Value);
    std::string subject;
    if (root.ReadString(kForwardSubjectValue, subject, 4096)) {
        f.subject = subject;
    }
    return s;
}

std::string ForwardingLogName(const std::string& deviceName) {
    return "mobile_device_(" + SafeFileComponent(deviceName, "default") + ")_forwarding.log";
}

// A true result has already used up one place, so call this once for each text that is about to
// go. A refused call records nothing.
bool TakeForwardingAllowance(int perHour) {
    if (perHour <= 0) {
        return true;
    }
    static std::mutex mutex; // guards sent
    static std::deque<std::chrono::steady_clock::time_point> sent;
    std::lock_guard guard(mutex);
    auto now = std::chrono::steady_clock::now();
    // Times are taken and appended under the lock, so the oldest stands in front. With perHour 2
    // and texts at 10:00 and 10:20, one at 10:50 is refused and one at 11:00 passes, as the first
    // has just expired.
    while (!sent.empty() && now - sent.front() >= std::chrono::hours(1)) {
        sent.pop_front();
    }
    if (sent.size() >= static_cast<size_t>(perHour)) {
        return false;
    }
    sent.push_back(now);
    return true;
}

} // namespace mornbell::mail
