#include "common/code_page.h"
#include "core/password_check.h"
#include "core/security_settings.h"
#include "fuzz/fuzz_fields.h"

#include <cstdint>
#include <cstdlib>

using namespace mornbell;

// The security lock's stored values as a hand or a damaged store may leave
// them, and the answer typed by the user: the mode is one of the four, the
// period is bounded, a scrambled pair never gives a shorter secret than its
// value holds, and lower-casing keeps UTF-8 valid and is stable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> f = FuzzFields(data, size, 3);
    bool damaged = false;
    int mode = ModeFor(f[0], damaged);
    if (mode < kModeNever || mode > kModeInactivity || (damaged && mode != kModeEveryTime)) {
        std::abort();
    }
    long minutes = LockMinutesFor(f[0]);
    if (minutes < 1 || minutes > 525600) {
        std::abort();
    }

    StoredSecret s = RecoverStoredSecret(f[1], f[2]);
    if (s.form == SecretForm::Scrambled && s.text.size() + 3 != f[1].size()) {
        std::abort();
    }
    if ((s.form == SecretForm::None || s.form == SecretForm::Unrecoverable) && !s.text.empty()) {
        std::abort();
    }

    std::string lower = LowerUtf8(f[0]);
    if (IsValidUtf8(f[0]) && !IsValidUtf8(lower)) {
        std::abort();
    }
    if (LowerUtf8(lower) != lower) {
        std::abort();
    }
    return 0;
}
