#include "uninstaller/english_texts.h"

// The file's bytes are put into the read-only data by the assembler, as
// they stand; the build names the file.
__asm__(".section .rodata\n"
        ".balign 16\n"
        "mornbell_english_texts_begin:\n"
        ".incbin \"" MORNBELL_ENGLISH_LAN "\"\n"
        "mornbell_english_texts_end:\n"
        ".previous\n");

extern "C" __attribute__((visibility("hidden")))
const char mornbell_english_texts_begin[] __asm__("mornbell_english_texts_begin");
extern "C" __attribute__((visibility("hidden")))
const char mornbell_english_texts_end[] __asm__("mornbell_english_texts_end");

namespace mornbell::uninstaller {

std::string_view EnglishTexts() {
    return {mornbell_english_texts_begin,
            static_cast<size_t>(mornbell_english_texts_end - mornbell_english_texts_begin)};
}

} // namespace mornbell::uninstaller
