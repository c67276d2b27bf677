#pragma once

#include <string>

namespace mornbell {

// Reads a whole regular file, at most `limit` bytes. Anything else (a FIFO,
// a device, a folder) is refused without waiting: the file is opened
// non-blocking and checked before a byte is read. False when the file
// cannot be read, is not a regular file or is larger than the limit;
// `error` (when given) holds the errno then.
bool ReadRegularFile(const std::string& path, std::string& bytes, size_t limit,
                     int* error = nullptr);

} // namespace mornbell
