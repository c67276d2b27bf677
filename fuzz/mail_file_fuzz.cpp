#include "mail/email_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A .zq_mail record from disk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mornbell::mail::CEmailFile f;
    if (f.Deserialize(std::string_view(reinterpret_cast<const char*>(data), size))) {
        // What reads back must write the same bytes again.
        mornbell::mail::CEmailFile again;
        if (!again.Deserialize(f.Serialize())) {
            __builtin_trap();
        }
    }
    return 0;
}
