#pragma once

#include <cstddef>
#include <cstdint>

namespace mornbell::platform {

// Where bytes that lie in this program's read-only image are stored in its
// file: a file can then be written from them by the kernel, file to file,
// without reading them through memory.
struct ImageSpan {
    int fd = -1;         // the running program's own file, opened by ProgramImageFile
    uint64_t offset = 0; // of the first byte in that file
};

// The program's file for reading, or -1. The caller closes it.
int ProgramImageFile();

// Finds [bytes, bytes + size) in `fd` (from ProgramImageFile): false when
// the range is not wholly inside one read-only segment of the program's
// file (heap, stack, a library, a writable part), or the file's bytes there
// are not the ones in memory.
bool FindImageSpan(int fd, const void* bytes, size_t size, ImageSpan& span);

// Writes `size` bytes of `from` to `to` at its current position; false
// when the kernel could not copy them all (the caller starts the file
// afresh and writes the bytes itself).
bool CopyImageBytes(const ImageSpan& from, size_t size, int to);

} // namespace mornbell::platform
