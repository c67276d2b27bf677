/*
 * Builds a JSON text in memory through calls that return the writer and so can be chained. The
 * caller keeps the structure right: containers are closed in order, and inside an object a value
 * follows its Key.
 */
#pragma once

#include <string>
#include <string_view>

namespace mornbell {

// A small streaming JSON writer for mornbellctl's --json output.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view value);
    JsonWriter& Number(long long value);
    JsonWriter& Double(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // Key followed by a value.
    JsonWriter& Field(std::string_view key, std::string_view value) {
        return Key(key).String(value);
    }
    // Without this overload a string literal would go to the bool one, because pointer to bool is
    // a built-in conversion and string_view is not.
    JsonWriter& Field(std::string_view key, const char* value) { return Key(key).String(value); }
    JsonWriter& Field(std::string_view key, const std::string& value) {
        return Key(key).String(value);
    }
    JsonWriter& Field(std::string_view key, long long value) { return Key(key).Number(value); }
    // With only long long and bool to choose from, an int argument would be ambiguous.
    JsonWriter& Field(std::string_view key, int value) { return Key(key).Number(value); }
    JsonWriter& Field(std::string_view key, bool value) { return Key(key).Bool(value); }

    const std::string& Text() const { return out_; }

    static std::string Quote(std::string_view text);

private:
    void Separate();
    std::string out_;
    bool needComma_ = false;
};

} // namespace mornbell
