/*
 * Reads, checks, stores and removes the security lock's values in the settings store.
 * ReadSecuritySettings turns the stored texts into a mode, a period and recovered secrets, using
 * ModeFor, LockMinutesFor and RecoverStoredSecret for the single values. In the other direction a
 * form is meant to pass CheckSecurityForm before StoreSecurityForm, which does not check it again.
 * An absent value is normal and yields a default, while any other read failure clears `ok` and
 * names the value, so callers must test `ok` before they rely on the rest.
 */
#include "core/security_settings.h"

#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "common/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace mornbell {
namespace {

// A year of minutes: the period stays far from any overflow.
constexpr long kMaxLockMinutes = 525600;

void WipeString(std::string& s) {
    // Through a volatile pointer so that the stores are not dropped.
    volatile char* p = s.data();
    // The loop must come before clear(), which sets the size to 0 and would leave nothing to
    // overwrite.
    for (size_t i = 0; i < s.size(); ++i) {
        p[i] = 0;
    }
    s.clear();
}

// Signs, spaces and the empty text all fail, so "+5" and " 5" are not numbers here.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One value: true when read or absent (then empty); false on any other
// failure, which is kept in `error`.
bool ReadValue(CSettingsKey& root, const char* name, std::string& text, bool& present,
               SecurityReadError& error) {
    present = root.ReadString(name, text, kSecurityValueCapacity) != 0;
    // Absence is success with `present` false. A caller that must tell an absent value from an
    // empty one has to look at `present`, as the mode does.
    if (present || root.LastError() == kSettingsNotFound) {
        return true;
    }
    error.value = name;
    error.code = root.LastError();
    return false;
}

std::string WriteProblem(const CSettingsKey& key) {
    // A problem with the store as a whole explains more than a number, so the key's error code is
    // used only when there is none.
    std::string problem = SettingsStoreProblem(Hive::CurrentUser);
    return problem.empty() ? OwnText(kLineErrorNumber, {std::to_string(key.LastError())}) : problem;
}

} // namespace

const char* SecretFormName(SecretForm form) {
    switch (form) {
    case SecretForm::None:
        return "none";
    case SecretForm::Protected:
        return "protected";
    case SecretForm::Scrambled:
        return "scrambled";
    case SecretForm::Plain:
        return "plain";
    case SecretForm::Unrecoverable:
        return "unrecoverable";
    }
    // Reached only by a number outside the enumeration. The switch has no default, so a compiler
    // can warn when a new form is not handled.
    return "unrecoverable";
}

std::string SecurityReadDetail(const SecurityReadError& error) {
    std::string what;
    // This code means that the value exceeds the read capacity; the store itself need not be at
    // fault, so it is not asked.
    if (error.code == kSettingsMoreData) {
        what = OwnText(kLineValueTooLong);
    } else {
        what = SettingsStoreProblem(Hive::CurrentUser);
        if (what.empty()) {
            what = OwnText(kLineErrorNumber, {std::to_string(error.code)});
        }
    }
    // An empty name stands for the settings root, which gets no prefix.
    return error.value.empty() ? what : error.value + ": " + what;
}

StoredSecret::~StoredSecret() {
    Wipe();
}

// The form is kept, so after a wipe it still tells how the secret was stored. Wiping twice does no
// harm.
void StoredSecret::Wipe() {
    WipeString(text);
}

SecurityForm::~SecurityForm() {
    WipeString(password);
    WipeString(answer);
}

// The order of the tests decides the form: empty, then protected, then scrambled. What carries
// neither marking is taken as plain text, so a new stored form has to be recognised before that
// last step.
StoredSecret RecoverStoredSecret(const std::string& value, const std::string& value2) {
    StoredSecret s;
    if (value.empty()) {
        return s;
    }
    if (IsProtectedSecret(value)) {
        s.form = RecoverSecret(value, value2, s.text) ? SecretForm::Protected
                                                      : SecretForm::Unrecoverable;
        return s;
    }
    if (value.find(kScrambledMarker) != std::string::npos) {
        // The key value runs beside the scrambled one character for
        // character; a shorter key would give a shorter, weaker secret.
        if (value2.size() < value.size()) {
            // A scrambled value of 12 bytes with a key of 11 is refused; a longer key is accepted.
            s.form = SecretForm::Unrecoverable;
            return s;
        }
        s.form = SecretForm::Scrambled;
        s.text = UnscrambleSecret(value, value2);
        return s;
    }
    s.form = SecretForm::Plain;
    s.text = value;
    return s;
}

long LockMinutesFor(const std::string& text) {
    long minutes = ParseLeadingNumber(text);
    // "0" and "-5" give 10, "15" stays 15, and "900000" is cut to 525600.
    if (minutes < 1) {
        return kDefaultLockMinutes;
    }
    return std::min(minutes, kMaxLockMinutes);
}

int ModeFor(const std::string& text, bool& damaged) {
    damaged = false;
    if (text == "0") {
        return kModeNever;
    }
    // The match is exact: "03" or "1 " is damaged, not mode 3 or 1.
    if (text == "1" || text == "2" || text == "3") {
        return text[0] - '0';
    }
    damaged = true;
    return kModeEveryTime;
}

// Reads in stages and stops at the first failure, so with `ok` false the fields after the failing
// value still hold their defaults.
SecuritySettings ReadSecuritySettings(SecurityRead what) {
    SecuritySettings s;
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        // No root yet: nothing was ever set.
        if (root.LastError() != kSettingsNotFound) {
            s.ok = false;
            s.error.code = root.LastError();
        }
        return s;
    }
    std::string text;
    bool present = false;
    if (!ReadValue(root, kSecurityModeValue, text, present, s.error)) {
        s.ok = false;
        return s;
    }
    // An absent mode keeps the default 0, while a present but empty one goes through ModeFor and
    // counts as damaged.
    if (present) {
        s.mode = ModeFor(text, s.modeDamaged);
    }
    if (!ReadValue(root, kSecurityMinutesValue, s.minutesText, present, s.error)) {
        s.ok = false;
        return s;
    }
    s.minutes = LockMinutesFor(s.minutesText);
    // The frequent mode query ends here, so it never brings the secrets into memory.
    if (what == SecurityRead::Mode) {
        return s;
    }
    std::string value, value2;
    // The || stops at the first failure, so the error names that value and is not overwritten by a
    // later read.
    if (!ReadValue(root, kSecurityPasswordValue, value, present, s.error) ||
        !ReadValue(root, kSecurityPassword2Value, value2, present, s.error)) {
        s.ok = false;
        return s;
    }
    s.password = RecoverStoredSecret(value, value2);
    // A plain stored value is the secret itself, so the raw texts are wiped as well as the
    // recovered one. Both strings are used again for the answer.
    WipeString(value);
    WipeString(value2);
    if (!ReadValue(root, kSecurityQuestionValue, s.question, present, s.error) ||
        !ReadValue(root, kSecurityAnswerValue, value, present, s.error) ||
        !ReadValue(root, kSecurityAnswer2Value, value2, present, s.error)) {
        s.ok = false;
        return s;
    }
    s.answer = RecoverStoredSecret(value, value2);
    WipeString(value);
    WipeString(value2);
    return s;
}

FormCheck CheckSecurityForm(const SecurityForm& form) {
    if (form.mode < kModeNever || form.mode > kModeInactivity) {
        return FormCheck::BadMode;
    }
    // Six digits allow at most 999999, which LockMinutesFor later cuts to a year. Empty text and
    // "0" pass too and take effect as 10 minutes.
    if (!form.minutes.empty() && (!AllDigits(form.minutes) || form.minutes.size() > 6)) {
        return FormCheck::BadMinutes;
    }
    // The limit counts characters, not bytes: 300 two-byte letters take 600 bytes and still pass.
    if (Utf8Length(form.password) > kSecurityTextLimit) {
        return FormCheck::PasswordTooLong;
    }
    // Without a lock no password, question or answer is needed, so the tests below apply to modes
    // 1 to 3 only.
    if (form.mode == kModeNever) {
        return FormCheck::Ok;
    }
    if (form.password.empty()) {
        return FormCheck::EmptyPassword;
    }
    if (form.question.empty() || form.answer.empty()) {
        return FormCheck::QuestionOrAnswerEmpty;
    }
    if (Utf8Length(form.question) > kSecurityTextLimit ||
        Utf8Length(form.answer) > kSecurityTextLimit) {
        return FormCheck::QuestionOrAnswerTooLong;
    }
    return FormCheck::Ok;
}

StoreResult StoreSecurityForm(const SecurityForm& form) {
    StoreResult result;
    std::string password, answer;
    // Both secrets are protected before the store is opened, so a failure here leaves the stored
    // values as they were.
    if (!ProtectSecret(form.password, password)) {
        result.outcome = StoreOutcome::PasswordNotProtected;
        return result;
    }
    if (!ProtectSecret(form.answer, answer)) {
        result.outcome = StoreOutcome::AnswerNotProtected;
        return result;
    }
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        result.outcome = StoreOutcome::WriteFailed;
        result.detail = WriteProblem(root);
        return result;
    }
    // The null entries are written as empty text, so the key value of an earlier scrambled secret
    // does not stay beside the new one.
    const std::pair<const char*, const std::string*> values[] = {
        {kSecurityPasswordValue, &password},      {kSecurityPassword2Value, nullptr},
        {kSecurityQuestionValue, &form.question}, {kSecurityAnswerValue, &answer},
        {kSecurityAnswer2Value, nullptr},         {kSecurityMinutesValue, &form.minutes},
    };
    static const std::string kEmpty;
    for (const auto& [name, text] : values) {
        if (!root.WriteString(name, text ? *text : kEmpty)) {
            result.outcome = StoreOutcome::WriteFailed;
            result.detail = WriteProblem(root);
            return result;
        }
    }
    // A failed write above returns before this point and leaves the stored mode as it was.
    if (!root.WriteString(kSecurityModeValue, std::to_string(form.mode))) {
        result.outcome = StoreOutcome::WriteFailed;
        result.detail = WriteProblem(root);
    }
    return result;
}

bool ResetSecuritySettings(std::string& problem) {
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        // With no root there is nothing to remove, which counts as success.
        if (root.LastError() == kSettingsNotFound) {
            return true;
        }
        problem = WriteProblem(root);
        return false;
    }
    // The mode goes first: a reset cut short leaves the lock off, never a
    // lock without its password.
    for (const char* name : {kSecurityModeValue, kSecurityPasswordValue, kSecurityPassword2Value,
                             kSecurityQuestionValue, kSecurityAnswerValue, kSecurityAnswer2Value,
                             kSecurityMinutesValue}) {
        // A value that is already gone is no failure, so a reset that was cut short can simply be
        // run again.
        if (!root.DeleteValue(name) && root.LastError() != kSettingsNotFound) {
            problem = WriteProblem(root);
            return false;
        }
    }
    return true;
}

} // namespace mornbell
