/*
 * Turns numbers, dates and texts into the byte layout of record files and back. The writer appends
 * to one string; the reader moves a position through bytes it does not own, so they must outlive
 * it. All reads go through Take, which checks the bounds and keeps the failed state, and the two
 * sides must handle fields in the same order and width because the layout carries no tags.
 */
#include "common/archive.h"

#include <cstring>

namespace mornbell {

void ArchiveWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Shifting puts the low byte first whatever the host's byte order: 0x01020304 is written
        // as 04 03 02 01.
        out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void ArchiveWriter::U16(uint16_t v) {
    out_ += static_cast<char>(v & 0xFF);
    out_ += static_cast<char>(v >> 8);
}

void ArchiveWriter::F32(float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    // Copies the bit pattern; a cast would convert the value, and 1.5 would be stored as 1.
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

void ArchiveWriter::DateTime(const SystemTime& t) {
    for (uint16_t w :
         {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.millisecond}) {
        U16(w);
    }
}

void ArchiveWriter::Text(std::string_view text) {
    TextLength(text.size());
    out_.append(text);
}

void ArchiveWriter::TextLength(size_t n) {
    // A length of 254 is the byte FE, 255 is FF FF 00, and 65534 is FF FF FF FE FF 00 00. Sending
    // 65534 to the long form keeps the word FFFE unused, which the reader relies on to reject it.
    if (n < 0xFF) {
        out_ += static_cast<char>(n);
    } else if (n < 0xFFFE) {
        out_ += '\xFF';
        U16(static_cast<uint16_t>(n));
    } else {
        out_ += '\xFF';
        U16(0xFFFF);
        U32(static_cast<uint32_t>(n));
    }
}

bool ArchiveReader::Take(size_t n, const char*& p) {
    // Compares with what is left instead of adding n to pos_, which could overflow. pos_ never
    // passes the end, so the subtraction cannot wrap.
    if (!ok_ || n > data_.size() - pos_) {
        ok_ = false;
        return false;
    }
    p = data_.data() + pos_;
    pos_ += n;
    return true;
}

bool ArchiveReader::U32(uint32_t& v) {
    const char* p;
    if (!Take(4, p)) {
        return false;
    }
    // Through plain char, a byte such as 0x80 could be sign-extended and spoil the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ArchiveReader::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) {
        return false;
    }
    v = static_cast<int32_t>(u);
    return true;
}

bool ArchiveReader::U16(uint16_t& v) {
    const char* p;
    if (!Take(2, p)) {
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool ArchiveReader::Flag(bool& value) {
    int32_t v;
    if (!I32(v)) {
        return false;
    }
    value = v != 0;
    return true;
}

bool ArchiveReader::F32(float& value) {
    uint32_t bits;
    if (!U32(bits)) {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ArchiveReader::DateTime(SystemTime& t) {
    uint16_t* words[] = {&t.year, &t.month,  &t.dayOfWeek, &t.day,
                         &t.hour, &t.minute, &t.second,    &t.millisecond};
    // A failure part way leaves the words already read in `t`.
    for (uint16_t* w : words) {
        if (!U16(*w)) {
            return false;
        }
    }
    return true;
}

bool ArchiveReader::Text(std::string& text) {
    const char* p;
    if (!Take(1, p)) {
        return false;
    }
    uint32_t n = static_cast<unsigned char>(*p);
    if (n == 0xFF) {
        uint16_t w;
        if (!U16(w)) {
            return false;
        }
        n = w;
        if (w == 0xFFFF) {
            // Replaces the marker 0xFFFF in n with the real length.
            if (!U32(n)) {
                return false;
            }
        } else if (w == 0xFFFE) {
            // Never written by the 8-bit form: a damaged or foreign record.
            ok_ = false;
            return false;
        }
    }
    // The length is checked against what is really left before anything is
    // allocated.
    if (!Take(n, p)) {
        return false;
    }
    text.assign(p, n);
    return true;
}

} // namespace mornbell
