/*
 * Forwards due reminders by mail from a queue. Start adds a moment and a path, and Run takes them
 * out in order and handles one at a time, outside the queue's lock. Each item is loaded, checked
 * against the settings, confirmed by the user unless that is suppressed, counted against the
 * hourly limit, sent with retries and finally marked in its file. Waits and loops watch
 * g_stopThreads, so a shutdown ends the work between steps.
 */
#include "mail/reminder_forwarding.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/utf8_text.h"
#include "mail/mail_check_prompts.h"
#include "mail/mail_settings.h"
#include "mail/mobile_devices.h"
#include "mail/smtp_sender.h"
#include "reminders/reminder_actions.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace mornbell::mail {
namespace {

using reminders::CReminder;

// Picks the enlargement by length in bytes, not characters: 399 gives 13, 400 gives 19 and 700
// gives 26.
int EnlargeSteps(const std::string& text) {
    return text.size() < 400 ? 13 : text.size() < 700 ? 19 : 26;
}

// Builds a prompt whose caption, text and icon are also copied into the confirmation setup, so
// both descriptions agree. `cancel` is the answer reported when no button was chosen; callers use
// 0 where that must differ from Yes (1) and No (2).
UiPrompt Box(int captionLine, int icon, const std::string& text, int buttons, int checkLine,
             const char* valueName, int countdown, int enlarge, int cancel) {
    UiPrompt p;
    p.caption = Lang(captionLine);
    p.iconKind = icon;
    p.text = text;
    p.buttons = buttons == kButtonsYesNo ? std::vector<std::string>{Lang(195), Lang(196)}
                                         : std::vector<std::string>{Lang(50)};
    p.cancelAnswer = cancel;
    ConfirmSetup c;
    c.valueName = valueName;
    c.title = p.caption;
    c.message = text;
    c.iconKind = icon;
    c.buttonSet = buttons;
    c.checkText = Lang(checkLine);
    c.countdownSeconds = countdown;
    c.countdownPressesFirst = true;
    c.enlargeSteps = enlarge;
    p.confirm = c;
    return p;
}

// The value name alone identifies the stored choice, so the rest of the setup stays at its
// defaults.
bool Suppressed(const char* valueName) {
    ConfirmSetup setup;
    setup.valueName = valueName;
    return ConfirmationSuppressed(setup);
}

// Waits `ms`, ending early at shutdown; false when the program stops.
bool Sleep(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (g_stopThreads == 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return true;
        }
        // Sleeping in slices of at most 50 ms keeps the reaction to a shutdown short even during a
        // long pause. The steady clock keeps the wait unaffected by changes of the system time.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(50)));
    }
    return false;
}

// Up to `looks` looks, `waitMs` apart, whether the file opens for reading
// and writing.
bool WaitForFile(const std::string& path, int looks, int waitMs) {
    for (int i = 0; i < looks; ++i) {
        if (access(path.c_str(), R_OK | W_OK) == 0) {
            return true;
        }
        // There is no wait after the last look: 9 looks mean at most 8 waits. False can mean
        // either that the file stayed unavailable or that the program is stopping.
        if (i + 1 < looks && !Sleep(waitMs)) {
            return false;
        }
    }
    return false;
}

// Spreads retries by the clock rather than by the attempt number, which is ignored. At second 40
// with a remainder of 2 the pause is 40 * 300 + 2 * 1000 = 14000 ms.
int DefaultRetryPauseMs(int) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    long long sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    return local.tm_sec * 300 + static_cast<int>(sinceStart % 3) * 1000;
}

void SetMark(CReminder& r, int moment) {
    if (moment == 1) {
        r.m_bLead1Forwarded = 1;
    } else {
        r.m_bLead2Forwarded = 1;
    }
}

// Reloads the record and marks the moment, all under the write lock; when
// `original` is given, only while title and description are unchanged.
bool MarkForwarded(const std::string& path, int moment, const CReminder* original) {
    std::lock_guard guard(reminders::ReminderWriteLock());
    // A reminder deleted in the meantime must not be created again by the save below.
    if (access(path.c_str(), F_OK) != 0) {
        return false;
    }
    CReminder now;
    if (!reminders::LoadReminder(path, now)) {
        return false;
    }
    // An edit made since the text was sent means the new content has not gone out, so the moment
    // stays unmarked.
    if (original != nullptr && (now.m_strTitle != original->m_strTitle ||
                                now.m_strDescription != original->m_strDescription)) {
        return false;
    }
    // The mark goes into the freshly loaded record, not the caller's older copy, so that changes
    // to other fields survive the save.
    SetMark(now, moment);
    return reminders::SaveReminder(path, now);
}

} // namespace

std::string ReminderForwardText(const CReminder& r, int maxChars) {
    const SystemTime& t = r.m_stEvent;
    std::string date =
        std::to_string(t.day) + " " + Lang(249 + t.month) + " " + std::to_string(t.year);
    std::string when;
    if (r.m_bAllDay != 0) {
        when = Lang(245);
    } else {
        when = std::to_string(t.hour) + ":" + (t.minute < 10 ? "0" : "") + std::to_string(t.minute);
    }
    std::string text =
        "\r\n" + Lang(110) + " " + date + ", " + when + "\r\n" + r.m_strTitle + "\r\n";
    // Zero or a negative limit means the description is added whole.
    if (maxChars <= 0) {
        return text + r.m_strDescription;
    }
    // Signed arithmetic matters here: a limit of 100 with a heading of 120 characters gives -20,
    // where an unsigned difference would wrap to a huge room. The heading itself is never cut;
    // only the description gives way.
    long room = static_cast<long>(maxChars) - static_cast<long>(Utf8Length(text));
    if (room > 0) {
        text += CutUtf8(r.m_strDescription, static_cast<size_t>(room));
    }
    return text;
}

// `sent` and `marked` are separate results: a mail can go out while the mark fails, for example
// because the reminder was edited meanwhile. `reason` is filled when the mail was not sent and
// stays empty after a successful send.
ReminderForwardResult ForwardReminderMoment(UiBridge& ui, const std::string& path, int moment,
                                            const ReminderForwardTiming& timing) {
    ReminderForwardResult result;
    if (!WaitForFile(path, 9, timing.fileWaitMs)) {
        result.reason = "file not available";
        return result;
    }
    CReminder record;
    if (!reminders::LoadReminder(path, record)) {
        result.reason = "file not readable";
        return result;
    }
    ForwardSettings s = ReadForwardSettings();
    const bool hideErrors = Suppressed(kHideSendErrorsValue);
    // Shows the box unless the user has hidden send errors or the program is stopping, but records
    // the reason in every case.
    auto error = [&](const std::string& reason, const std::string& text, int countdown) {
        if (!hideErrors && g_stopThreads == 0) {
            ui.ask(
                Box(45, kIconError, text, kButtonsOk, 428, kHideSendErrorsValue, countdown, 0, 1));
        }
        result.reason = reason;
        return result;
    };
    if (s.to.find('@') == std::string::npos) {
        return error("no destination address", UnescapedLine(486), 120);
    }
    if (s.server.empty() || s.from.empty()) {
        return error("no SMTP server or sender", OwnText(kLineForwardNoServer), 120);
    }
    const std::string subject = Lang(575);
    const std::string text = ReminderForwardText(record, s.maxChars);
    if (!Suppressed(kCancelForwardingConfirm)) {
        std::string question = UnescapedLine(513) + text;
        // At shutdown the box answers 0: neither Yes nor No.
        int answer = ui.ask(Box(403, kIconQuestion, question, kButtonsYesNo, 429,
                                kCancelForwardingConfirm, 60, EnlargeSteps(question), 0));
        if (g_stopThreads != 0 || (answer != 1 && answer != 2)) {
            result.reason = "shutdown";
            return result;
        }
        if (answer == 2) {
            // Declining also marks the moment. No original is passed, since nothing was sent that
            // the current content would have to match.
            result.marked = MarkForwarded(path, moment, nullptr);
            result.reason = "declined";
            return result;
        }
    }
    // Taken only after the settings checks and the question, so a declined or misconfigured
    // forward uses up none of the hourly limit. One allowance covers all attempts below.
    if (!TakeForwardingAllowance(s.perHour)) {
        return error("hourly limit", OwnText(kLineForwardCapReached, {std::to_string(s.perHour)}),
                     30);
    }
    SmtpServer server = FindSmtpServer(s.server);
    for (int attempt = 1; attempt <= kReminderSendAttempts && g_stopThreads == 0; ++attempt) {
        result.attempts = attempt;
        // Each attempt gets a new sender, so nothing left from a failed conversation carries over.
        SmtpSender sender;
        if (sender.SendPlain(s.from, s.to, subject, text, server, nullptr)) {
            result.sent = true;
            break;
        }
        // No pause follows the last attempt, as nothing would come after it.
        if (attempt < kReminderSendAttempts) {
            int pause =
                timing.retryPauseMs ? timing.retryPauseMs(attempt) : DefaultRetryPauseMs(attempt);
            if (!Sleep(pause)) {
                break;
            }
        }
    }
    if (!result.sent) {
        if (g_stopThreads != 0) {
            result.reason = "shutdown";
            return result;
        }
        return error("not sent", Lang(441) + "   " + s.server, 30);
    }
    // The mail is already out, so a file that stays unavailable is not an error: the result says
    // sent but not marked. The wait is longer than at the start, up to 49 looks.
    if (!WaitForFile(path, 49, timing.fileWaitMs)) {
        return result;
    }
    result.marked = MarkForwarded(path, moment, &record);
    if (result.marked && !Suppressed(kForwardingSentConfirm)) {
        std::string info = UnescapedLine(514) + text;
        ui.ask(Box(404, kIconInformation, info, kButtonsOk, 427, kForwardingSentConfirm, 60,
                   EnlargeSteps(info), 1));
    }
    return result;
}

bool ReminderForwarder::Start(int moment, const std::string& path) {
    {
        std::lock_guard guard(mutex_);
        queue_.emplace_back(moment, path);
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    wake_.notify_one();
    return true;
}

void ReminderForwarder::Run() {
    while (g_stopThreads == 0) {
        std::pair<int, std::string> item;
        {
            std::unique_lock lock(mutex_);
            // The time-out bounds the delay if a wake-up is missed, because g_stopThreads is not
            // guarded by this mutex: the flag is seen again after at most 500 ms.
            wake_.wait_for(lock, std::chrono::milliseconds(500),
                           [&] { return g_stopThreads != 0 || !queue_.empty(); });
            // Going back to the loop's condition handles both cases: a stop ends the loop and
            // leaves queued items unprocessed, an empty queue waits again.
            if (queue_.empty() || g_stopThreads != 0) {
                continue;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        ForwardReminderMoment(ui_, item.second, item.first, timing_);
        // Removed whatever the outcome, or a failed forward would stay listed as in progress.
        reminders::g_forwardingInProgress().Remove(item.first, item.second);
    }
}

void ReminderForwarder::Wake() {
    wake_.notify_all();
}

} // namespace mornbell::mail
