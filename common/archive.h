#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mornbell {

// A calendar date and time of day in local time, as stored in record files
// (eight 16-bit words).
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0; // 0 = Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
    bool operator==(const SystemTime&) const = default;
};

// Writes the byte layout shared by every record file: little-endian
// integers in their declared width, 32-bit floats, times as 32-bit seconds
// since 1970 UTC, date-times as eight words, texts with a length prefix.
class ArchiveWriter {
public:
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void U32(uint32_t value);
    void U16(uint16_t value);
    void Flag(bool value) { I32(value ? 1 : 0); }
    void F32(float value);
    // Seconds since 1970-01-01 00:00 UTC, stored as 32 bits.
    void Time(uint32_t seconds) { U32(seconds); }
    void DateTime(const SystemTime& t);
    // One byte for lengths below 255; 0xFF and a word below 0xFFFE; else
    // 0xFF, 0xFFFF and a 32-bit length.
    void Text(std::string_view text);
    // The length prefix of a text of `n` bytes alone, for texts written on
    // by the caller.
    void TextLength(size_t n);
    void Raw(std::string_view bytes) { out_.append(bytes); }

    const std::string& Bytes() const { return out_; }

private:
    std::string out_;
};

// Reads the same layout. Every read checks that its bytes are really there;
// after the first failed read the reader stays failed and every read after it
// fails too, so a caller may read a whole record and check Ok() once.
class ArchiveReader {
public:
    explicit ArchiveReader(std::string_view bytes) : data_(bytes) {}

    bool I32(int32_t& value);
    bool U32(uint32_t& value);
    bool U16(uint16_t& value);
    bool Flag(bool& value);
    bool F32(float& value);
    bool Time(uint32_t& seconds) { return U32(seconds); }
    bool DateTime(SystemTime& t);
    bool Text(std::string& text);

    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    size_t Offset() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }

private:
    bool Take(size_t n, const char*& p);

    std::string_view data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace mornbell
