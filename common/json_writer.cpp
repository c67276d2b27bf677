/*
 * Appends JSON tokens to one string, with needComma_ as the only memory of what came before.
 * Separate writes a comma if one is due and marks the next as due; opening a container or writing
 * a key clears the mark, and closing a container sets it. So an object with a=1 and b=true comes
 * out as {"a":1,"b":true}, with no comma after "{" or ":".
 */
#include "common/json_writer.h"

#include "common/code_page.h"

#include <cmath>
#include <cstdio>

namespace mornbell {

std::string JsonWriter::Quote(std::string_view raw) {
    // JSON must be UTF-8; bytes that are not become U+FFFD.
    std::string text = IsValidUtf8(raw) ? std::string(raw) : ToUtf8(raw, "utf-8");
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void JsonWriter::Separate() {
    if (needComma_) {
        out_ += ',';
    }
    needComma_ = true;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    out_ += '{';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    out_ += '[';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    Separate();
    out_ += Quote(key);
    out_ += ':';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    Separate();
    out_ += Quote(value);
    return *this;
}

JsonWriter& JsonWriter::Number(long long value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Double(double value) {
    Separate();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out_ += "null";
        return *this;
    }
    char buf[32];
    // Nine significant digits are kept: 1234567891 is written as 1.23456789e+09.
    std::snprintf(buf, sizeof buf, "%.9g", value);
    out_ += buf;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    out_ += "null";
    return *this;
}

} // namespace mornbell
