#pragma once

#include "core/security_settings.h"

#include <string>

namespace mornbell {

// Unicode lower case of UTF-8 text, character by character; bytes that are
// not UTF-8 stay as they are.
std::string LowerUtf8(const std::string& text);

// What the password window decides: the entry against the stored password,
// the count of failures, and the answer to the question. Holds the
// recovered secrets only as long as the window lives; they are wiped when
// it goes.
class PasswordCheck {
public:
    // Failures after which the forgotten-password button is offered.
    static constexpr int kFailuresBeforeQuestion = 3;

    PasswordCheck(StoredSecret password, std::string question, StoredSecret answer);
    ~PasswordCheck();
    PasswordCheck(const PasswordCheck&) = delete;
    PasswordCheck& operator=(const PasswordCheck&) = delete;

    // Exact, case-sensitive; a wrong entry counts as a failure.
    bool TryPassword(const std::string& entry);
    int Failures() const { return failures_; }
    bool OfferQuestion() const { return failures_ >= kFailuresBeforeQuestion; }

    enum class Answer { Correct, Wrong, Unrecoverable };
    // Both sides lower-cased. An empty stored answer never lets anyone in.
    Answer TryAnswer(const std::string& entry) const;
    const std::string& Question() const { return question_; }

    // Drops the secrets; afterwards nothing matches.
    void Wipe();

private:
    StoredSecret password_;
    std::string question_;
    StoredSecret answer_;
    int failures_ = 0;
    bool wiped_ = false;
};

} // namespace mornbell
