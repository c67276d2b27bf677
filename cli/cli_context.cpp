/*
 * Holds the helpers the command groups share: taking options out of the argument list, writing
 * errors to stderr and results to stdout, parsing integers and sending change notices. A command
 * takes its options and flags first, so that the words left in args can be counted. Usage and Fail
 * print and hand back an exit code, so a command can return their result directly.
 */
#include "cli/cli_context.h"
#include "platform/single_instance.h"

#include "common/settings_key.h"

#include <algorithm>
#include <climits>

namespace mornbell::cli {

void TellChanged(unsigned area) {
    std::string error;
    platform::SendChangedNotice(area, error);
}

int CliContext::Usage(const std::string& message) const {
    std::fprintf(stderr, "mornbellctl: %s\n", message.c_str());
    return kExitUsage;
}

int CliContext::Fail(const std::string& message) const {
    std::fprintf(stderr, "mornbellctl: %s\n", message.c_str());
    return kExitFailed;
}

std::string StoreNote(const CliContext& ctx) {
    std::string problem =
        SettingsStoreProblem(ctx.machine ? Hive::LocalMachine : Hive::CurrentUser);
    return problem.empty() ? problem : ": " + problem;
}

void CliContext::Print(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', stdout);
    }
}

bool CliContext::TakeOption(const std::string& name, std::string& value, bool& missing) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) {
        return false;
    }
    // A name in last place is removed and flagged in missing, yet the result is still false, so
    // callers must check missing as well as the return value.
    if (it + 1 == args.end()) {
        missing = true;
        args.erase(it);
        return false;
    }
    value = *(it + 1);
    args.erase(it, it + 2);
    return true;
}

bool CliContext::TakeFlag(const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) {
        return false;
    }
    args.erase(it);
    return true;
}

bool ParseInt(const std::string& text, int& value) {
    // Eleven characters fit the longest int, -2147483648, and keep v far inside long long, so the
    // range test below sees an exact number. On failure value is left untouched.
    if (text.empty() || text.size() > 11) {
        return false;
    }
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + (text[i] - '0');
    }
    v = text[0] == '-' ? -v : v;
    if (v < INT_MIN || v > INT_MAX) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace mornbell::cli
