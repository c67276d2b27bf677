#pragma once

#include "common/confirmation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mornbell {

// A box that a worker thread wants shown to the user.
struct UiPrompt {
    std::string caption;
    std::string text;
    int iconKind = 64;                // 16 error, 32 question, 48 warning, 64 information
    std::vector<std::string> buttons; // captions; the answer is the index + 1
    int cancelAnswer = 2;             // returned when the program shuts down
    // When set, the box is a confirmation box instead: its check box is
    // remembered under Confirmations and it may count down to a button.
    // Caption, text, icon and buttons then come from the setup.
    std::optional<ConfirmSetup> confirm;
};

// The only way worker threads reach the user interface.
class UiBridge {
public:
    virtual ~UiBridge() = default;
    // Runs fn on the UI thread, later.
    virtual void post(std::function<void()> fn) = 0;
    // Shows the prompt on the UI thread and waits for the answer; returns the
    // prompt's cancelAnswer once shutdown has begun.
    virtual int ask(const UiPrompt& prompt) = 0;
};

// Runs everything at once on the calling thread and answers every prompt
// with a fixed answer: for tests and for mornbellctl.
class ImmediateUiBridge : public UiBridge {
public:
    explicit ImmediateUiBridge(int answer = 1) : answer_(answer) {}
    void post(std::function<void()> fn) override { fn(); }
    int ask(const UiPrompt& prompt) override {
        asked.push_back(prompt);
        return answer_;
    }
    std::vector<UiPrompt> asked;

private:
    int answer_;
};

} // namespace mornbell
