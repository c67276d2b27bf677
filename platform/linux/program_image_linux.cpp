#include "platform/program_image.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mornbell::platform {
namespace {

struct Search {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    bool found = false;
    uint64_t offset = 0;
};

// The first object is the program itself.
int InProgram(dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) {
            continue;
        }
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Only what the file holds: p_memsz beyond p_filesz is zero fill.
        if (s->begin >= start && s->end <= start + ph.p_filesz) {
            s->found = true;
            s->offset = ph.p_offset + (s->begin - start);
            break;
        }
    }
    return 1; // the program only, never a library
}

} // namespace

int ProgramImageFile() {
    // The running image's own inode, even when its path was replaced since.
    return open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

bool FindImageSpan(int fd, const void* bytes, size_t size, ImageSpan& span) {
    Search s;
    s.begin = reinterpret_cast<uintptr_t>(bytes);
    s.end = s.begin + size;
    if (fd < 0 || size == 0 || s.end < s.begin) {
        return false;
    }
    dl_iterate_phdr(InProgram, &s);
    if (!s.found) {
        return false;
    }
    // Both ends compared with memory: a wrong offset never writes a file.
    unsigned char head[64];
    unsigned char tail[64];
    size_t n = size < sizeof head ? size : sizeof head;
    auto* p = static_cast<const unsigned char*>(bytes);
    if (pread(fd, head, n, static_cast<off_t>(s.offset)) != static_cast<ssize_t>(n) ||
        std::memcmp(head, p, n) != 0 ||
        pread(fd, tail, n, static_cast<off_t>(s.offset + size - n)) != static_cast<ssize_t>(n) ||
        std::memcmp(tail, p + size - n, n) != 0) {
        return false;
    }
    span.fd = fd;
    span.offset = s.offset;
    return true;
}

bool CopyImageBytes(const ImageSpan& from, size_t size, int to) {
    if (from.fd < 0) {
        return false;
    }
    loff_t in = static_cast<loff_t>(from.offset);
    size_t done = 0;
    while (done < size) {
        ssize_t n = copy_file_range(from.fd, &in, to, nullptr, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace mornbell::platform
