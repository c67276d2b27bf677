#include "common/secret.h"
#include "fuzz/fuzz_fields.h"

#include <cstdint>
#include <cstdlib>

using namespace mornbell;

// A stored password pair from the settings store: any pair either recovers
// or fails with an empty secret, and every secret that may be stored comes
// back unchanged from its protected form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool keyed = [] {
        SetSecretKeyProvider([](SecretKey& key) {
            key.fill(0x5A);
            return true;
        });
        return true;
    }();
    (void)keyed;
    std::vector<std::string> f = FuzzFields(data, size, 2);
    std::string secret = "unchanged";
    if (!RecoverSecret(f[0], f[1], secret) && !secret.empty()) {
        std::abort();
    }
    UnscrambleSecret(f[0], f[1]);
    IsProtectedSecret(f[0]);

    std::string stored;
    if (ProtectSecret(f[0], stored)) {
        std::string back;
        if (!IsProtectedSecret(stored) && !f[0].empty()) {
            std::abort();
        }
        if (!RecoverSecret(stored, "", back) || back != f[0]) {
            std::abort();
        }
        // A flipped byte is refused, never read as some other secret.
        if (stored.size() > kProtectedMarker.size() + 4) {
            std::string broken = stored;
            size_t at = kProtectedMarker.size() + size % (broken.size() - kProtectedMarker.size());
            broken[at] = broken[at] == 'A' ? 'B' : 'A';
            std::string other;
            if (RecoverSecret(broken, "", other) && other != f[0]) {
                std::abort();
            }
        }
    }
    return 0;
}
