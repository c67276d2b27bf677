#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mornbell {

// SHA-256 as 64 lowercase hex digits, through the library's plain SHA-256
// functions: its generic digest interface starts the library's algorithm
// providers first, which costs a short-lived program a good part of its run.
std::string Sha256Hex(std::string_view bytes);

// The size and SHA-256 of a regular file, opened without following a link
// and without waiting on a FIFO; false when it is missing, no regular file,
// unreadable, or longer than `maxBytes` (also when it grows past that while
// it is read: it is then not the file that was checked).
bool FileSha256(const std::string& path, uint64_t maxBytes, uint64_t& size, std::string& sha256);

} // namespace mornbell
