#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splits a fuzz input into `count` fields at the byte 0xFF; missing fields
// are empty, so every input gives every field.
inline std::vector<std::string> FuzzFields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields(count);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i < count && !rest.empty(); ++i) {
        size_t cut = i + 1 == count ? std::string_view::npos : rest.find('\xFF');
        fields[i] = std::string(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return fields;
}
