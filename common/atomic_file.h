#pragma once

#include <string>
#include <string_view>

namespace mornbell {

// Writes `bytes` to `path` so that a reader sees either the old file or the
// whole new one: a temporary file in the same folder is written, flushed and
// renamed over `path`. On failure the old file is untouched and `error`
// (when given) says why.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);

// The same for a file that must not exist yet: fails, with `exists` set,
// when `path` is already there, and never replaces it.
bool WriteNewFileAtomically(const std::string& path, std::string_view bytes, bool* exists = nullptr,
                            std::string* error = nullptr);

// Flushes the folder that holds `path`, so that a name made or changed
// there lasts.
void SyncFolderOf(const std::string& path);

// Reads a whole file, at most `limit` bytes; false when it cannot be read or
// is larger than the limit.
bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit = 64u << 20);

} // namespace mornbell
