#pragma once

#include <cstdint>
#include <string>

namespace mornbell {

// The security lock's values under the settings root.
inline constexpr const char* kSecurityModeValue = "_Setup_Security_AskForPassword";
inline constexpr const char* kSecurityMinutesValue = "_Setup_Security_CoIleBlokowac";
inline constexpr const char* kSecurityPasswordValue = "_Setup_Security_Password";
inline constexpr const char* kSecurityPassword2Value = "_Setup_Security_Password2";
inline constexpr const char* kSecurityQuestionValue = "_Setup_Security_Pytanie";
inline constexpr const char* kSecurityAnswerValue = "_Setup_Security_Odpowiedz";
inline constexpr const char* kSecurityAnswer2Value = "_Setup_Security_Odpowiedz2";

// Read with the mail accounts' capacity: the protected form of a
// 300-character secret does not fit the usual 260 bytes.
inline constexpr size_t kSecurityValueCapacity = 8192;

// Longest password, answer and question, in characters.
inline constexpr size_t kSecurityTextLimit = 300;

// The lock's modes.
enum SecurityMode : int {
    kModeNever = 0,
    kModeOnce = 1,
    kModeEveryTime = 2,
    kModeInactivity = 3,
};

// The inactivity period when the stored minutes are below 1 or absent.
inline constexpr long kDefaultLockMinutes = 10;

// How a secret is stored; Unrecoverable is a protected value that this
// user's key does not open (key file lost, value damaged) or a scrambled
// value whose key value is missing or cut short.
enum class SecretForm { None, Protected, Scrambled, Plain, Unrecoverable };
const char* SecretFormName(SecretForm form);

// A secret as read and recovered. The text is wiped when it goes.
struct StoredSecret {
    SecretForm form = SecretForm::None;
    std::string text;

    StoredSecret() = default;
    StoredSecret(const StoredSecret&) = default;
    StoredSecret& operator=(const StoredSecret&) = default;
    ~StoredSecret();
    void Wipe();
};

// Classifies and recovers a stored pair.
StoredSecret RecoverStoredSecret(const std::string& value, const std::string& value2);

// What went wrong while reading: the value and the store's error code.
struct SecurityReadError {
    std::string value; // empty: the settings root itself
    uint32_t code = 0;
};

// The error as a short English detail for a message: the value, and what
// is wrong with the store or the store's code.
std::string SecurityReadDetail(const SecurityReadError& error);

// Everything the lock and its page read. `ok` is false when a value could
// not be read for another reason than its absence: the lock then stays
// shut and says why (`error`).
struct SecuritySettings {
    bool ok = true;
    SecurityReadError error;
    int mode = kModeNever;
    // The stored mode text is neither absent nor one of the four modes.
    bool modeDamaged = false;
    std::string minutesText;
    long minutes = kDefaultLockMinutes; // the period in effect
    std::string question;
    StoredSecret password;
    StoredSecret answer;
};

// What to read: the mode alone (every show asks this), or everything.
enum class SecurityRead { Mode, Everything };
SecuritySettings ReadSecuritySettings(SecurityRead what);

// The minutes in effect for a stored text: below 1, empty or not a number
// is 10; very large numbers are bounded to a year.
long LockMinutesFor(const std::string& text);

// The mode of a stored text (an absent value is mode 0): "0" never asks,
// "1" to "3" are their modes. Anything else, the empty text too, is damaged
// and asks every time, so that a hand-edited value never opens the lock.
int ModeFor(const std::string& text, bool& damaged);

// What the security page and `mornbellctl security set` store.
struct SecurityForm {
    int mode = kModeNever;
    std::string minutes;
    std::string password;
    std::string question;
    std::string answer;
    ~SecurityForm();
};

enum class FormCheck {
    Ok,
    PasswordTooLong,
    EmptyPassword,
    QuestionOrAnswerEmpty,
    QuestionOrAnswerTooLong,
    BadMode,
    BadMinutes,
};
// The checks that need no second entry of the password.
FormCheck CheckSecurityForm(const SecurityForm& form);

enum class StoreOutcome { Stored, PasswordNotProtected, AnswerNotProtected, WriteFailed };
struct StoreResult {
    StoreOutcome outcome = StoreOutcome::Stored;
    std::string detail; // the store's problem for WriteFailed
};
// Stores a checked form: both secrets protected first (nothing is written
// when either cannot be), then the secrets, the question and the minutes,
// and the mode last, so that a failed write never leaves a mode on over a
// password that was not stored.
StoreResult StoreSecurityForm(const SecurityForm& form);

// Removes every security value: the lock's way back when its secrets are
// lost. False with the store's problem when it cannot.
bool ResetSecuritySettings(std::string& problem);

} // namespace mornbell
