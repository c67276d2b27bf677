/*
 * Compares what the user types with a stored password and a stored answer. Passwords are compared
 * byte for byte and failures counted, which decides when the question is offered. Answers go
 * through LowerUtf8, which decodes, lowers and re-encodes one code point at a time. After Wipe
 * both checks refuse every entry.
 */
#include "core/password_check.h"

#include "common/utf8_text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace mornbell {
namespace {

locale_t Utf8Locale() {
    // Created once and kept for the whole run, so lower-casing does not depend on the process's
    // own locale.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// One code point from `text` at `i`; false (and `i` unmoved) for a byte
// that does not start a well-formed sequence.
bool DecodeOne(const std::string& text, size_t& i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = b(i);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    if (len == 0 || i + len > text.size()) {
        return false;
    }
    // Keeps the payload bits of the first byte; each following byte adds six. C3 84 gives 3, then
    // 3 * 64 + 4 = 0xC4.
    cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += len;
    return true;
}

} // namespace

std::string LowerUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    locale_t locale = Utf8Locale();
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!DecodeOne(text, i, cp)) {
            // The byte is copied and stepped over here, because DecodeOne leaves i unmoved on
            // failure and the loop would otherwise never end.
            out += text[i++];
            continue;
        }
        if (locale != static_cast<locale_t>(nullptr)) {
            // If the locale could not be created, only A to Z are lowered and other letters must
            // match in case.
            cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
        } else if (cp >= 'A' && cp <= 'Z') {
            cp += 'a' - 'A';
        }
        AppendUtf8(out, cp);
    }
    return out;
}

PasswordCheck::PasswordCheck(StoredSecret password, std::string question, StoredSecret answer)
    : password_(std::move(password)), question_(std::move(question)), answer_(std::move(answer)) {}

PasswordCheck::~PasswordCheck() {
    Wipe();
}

void PasswordCheck::Wipe() {
    password_.Wipe();
    answer_.Wipe();
    wiped_ = true;
}

bool PasswordCheck::TryPassword(const std::string& entry) {
    // The flag is tested as well as the text, so an entry cannot match whatever text a wiped
    // secret holds.
    if (!wiped_ && password_.form != SecretForm::Unrecoverable && entry == password_.text) {
        return true;
    }
    ++failures_;
    return false;
}

PasswordCheck::Answer PasswordCheck::TryAnswer(const std::string& entry) const {
    // Tested first, so an unreadable answer is reported as such and not as a wrong entry, even
    // after a wipe. Wrong answers do not add to the failure count.
    if (answer_.form == SecretForm::Unrecoverable) {
        return Answer::Unrecoverable;
    }
    if (wiped_ || answer_.text.empty()) {
        return Answer::Wrong;
    }
    std::string a = LowerUtf8(entry);
    std::string b = LowerUtf8(answer_.text);
    bool equal = a == b;
    a.assign(a.size(), '\0');
    b.assign(b.size(), '\0');
    return equal ? Answer::Correct : Answer::Wrong;
}

} // namespace mornbell
