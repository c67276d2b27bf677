#include "common/language_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mornbell::CLanguageTable table;
    table.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (table.Count() > mornbell::CLanguageTable::kSlots) {
        std::abort();
    }
    for (int n = -1; n <= table.Count() + 1; ++n) {
        const char* text = table.Line(n);
        // Every text is at most one piece long once converted (3 bytes of
        // UTF-8 per byte at worst).
        if (text == nullptr || std::strlen(text) > 3 * 999) {
            std::abort();
        }
    }
    return 0;
}
