/*
 * Shows, stores and removes the settings of the security lock, and asks the running copy to lock.
 * RunSecurityCommand picks the handler by the first argument, which stays in ctx.args. Setting
 * goes from options and standard input into a SecurityForm, which must pass CheckSecurityForm
 * before StoreSecurityForm writes it. Set and reset send the change notice only after the store
 * has been changed, while lock sends a request and leaves the settings alone.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "core/security_settings.h"
#include "platform/instance_request.h"
#include "platform/single_instance.h"

#include <iostream>

namespace mornbell::cli {
namespace {

// Reads one line and drops a single trailing carriage return, so that input with Windows line
// ends, such as "abc\r\n", gives "abc" and not a secret with an invisible last character. At the
// end of input the result is an empty string, so a missing line looks the same as an empty one.
std::string ReadLine() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Never a secret: only the form each one is stored in.
int Status(CliContext& ctx) {
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
    if (!s.ok) {
        return ctx.Fail("the security settings cannot be read (" + SecurityReadDetail(s.error) +
                        "); the running copy stays locked");
    }
    JsonWriter json;
    json.BeginObject()
        .Field("mode", s.mode)
        .Field("minutes", static_cast<long long>(s.minutes))
        .Field("question", s.question)
        .Field("password", SecretFormName(s.password.form))
        .Field("answer", SecretFormName(s.answer.form));
    // The field appears only when the stored mode is damaged; readers must take its absence as
    // false.
    if (s.modeDamaged) {
        json.Field("mode_damaged", true);
    }
    json.EndObject();
    // Printed as JSON whether or not ctx.json is set, unlike the other commands here.
    ctx.Print(json.Text());
    return kExitOk;
}

// Turns a failed check into the text shown after "nothing stored: ". The switch has no default, so
// compilers can warn when a new FormCheck value lacks a text; until then it would give "refused".
const char* Refusal(FormCheck check) {
    switch (check) {
    case FormCheck::PasswordTooLong:
        return "the password is longer than 300 characters";
    case FormCheck::EmptyPassword:
        return "the password is empty; a mode other than 0 needs one";
    case FormCheck::QuestionOrAnswerEmpty:
        return "the question or the answer is empty";
    case FormCheck::QuestionOrAnswerTooLong:
        return "the question and the answer can be at most 300 characters long";
    case FormCheck::BadMode:
        return "--mode takes 0, 1, 2 or 3";
    case FormCheck::BadMinutes:
        return "--minutes takes a number of minutes (0 or empty: 10)";
    case FormCheck::Ok:
        break;
    }
    return "refused";
}

int Set(CliContext& ctx) {
    SecurityForm form;
    std::string mode;
    bool missing = false;
    bool hasMode = ctx.TakeOption("--mode", mode, missing);
    ctx.TakeOption("--minutes", form.minutes, missing);
    ctx.TakeOption("--question", form.question, missing);
    if (missing) {
        return ctx.Usage("an option of security set lacks its value");
    }
    if (ctx.args.size() != 1) {
        // The dispatcher has made sure that args[0] is "set", so a size other than 1 means at
        // least 2 and args[1] exists.
        return ctx.Usage("unknown argument to security set: " + ctx.args[1]);
    }
    // Only checks that the mode is a number. Its range is left to the form check, which has its
    // own result for a bad mode, as it has for the minutes, still kept as text here.
    if (!hasMode || !ParseInt(mode, form.mode)) {
        return ctx.Usage("security set needs --mode 0, 1, 2 or 3");
    }
    // The secrets come on stdin, never on the command line: the password,
    // then the answer, one line each.
    form.password = ReadLine();
    form.answer = ReadLine();
    // The whole form is judged before anything is written, so a refused form leaves the stored
    // settings as they were.
    FormCheck check = CheckSecurityForm(form);
    if (check != FormCheck::Ok) {
        return ctx.Usage(std::string("nothing stored: ") + Refusal(check));
    }
    StoreResult r = StoreSecurityForm(form);
    // Only Stored goes on to the notice below; the failures return here, so other copies are not
    // told of a change that did not happen.
    switch (r.outcome) {
    case StoreOutcome::Stored:
        break;
    case StoreOutcome::PasswordNotProtected:
        return ctx.Fail("nothing stored: the password cannot be stored in protected form (the "
                        "key file of this user cannot be read or made)");
    case StoreOutcome::AnswerNotProtected:
        return ctx.Fail("nothing stored: the answer cannot be stored in protected form (the key "
                        "file of this user cannot be read or made)");
    case StoreOutcome::WriteFailed:
        return ctx.Fail("the security settings could not be stored: " + r.detail +
                        "; the lock keeps its previous mode");
    }
    TellChanged(platform::kChangedSettings);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("stored", true).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

int Reset(CliContext& ctx) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("security reset takes no arguments");
    }
    std::string problem;
    if (!ResetSecuritySettings(problem)) {
        return ctx.Fail("the security settings could not be removed: " + problem);
    }
    TellChanged(platform::kChangedSettings);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("reset", true).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

// Prints nothing on success unless JSON is asked for; the exit code then carries the result.
int Lock(CliContext& ctx) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("security lock takes no arguments");
    }
    std::string error;
    if (!platform::SendLockRequest(error)) {
        return ctx.Fail(error);
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("locked", true).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

} // namespace

int RunSecurityCommand(CliContext& ctx) {
    const std::string sub = ctx.args.empty() ? "" : ctx.args[0];
    // Status has no argument check of its own, so extra words are caught here and lead to the
    // general usage text. The other handlers check for themselves: "reset x" gets the message from
    // Reset.
    if (sub == "status" && ctx.args.size() == 1) {
        return Status(ctx);
    }
    if (sub == "set") {
        return Set(ctx);
    }
    if (sub == "reset") {
        return Reset(ctx);
    }
    if (sub == "lock") {
        return Lock(ctx);
    }
    return ctx.Usage("usage: security status | set --mode N [--minutes M] --question Q "
                     "(password and answer on stdin) | reset | lock");
}

} // namespace mornbell::cli
