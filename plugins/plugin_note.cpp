/*
 * Decides from a library's bytes alone, before anything is mapped, whether this program may load
 * it. InspectPluginFile opens and checks the file, then hands ParsePluginNote a reader; that walks
 * from the ELF header through the program headers to the note segments, where FindNote looks for
 * the Mornbell note. CheckNoteFits compares the versions found, and DescribeNoteProblem turns the
 * outcome into a text for the user. Sizes and offsets come from the file, so each is checked
 * against the bytes present before it is used.
 */
#include "plugins/plugin_note.h"

#include "common/own_lines.h"
#include "plugins/mornbell_plugin.h"
#include "plugins/plugin_text.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mornbell::plugins {
namespace {

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kHostMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kHostMachine = EM_PPC64;
#else
#error "unknown machine: add its EM_ value"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kHostData = ELFDATA2LSB;
#else
constexpr unsigned char kHostData = ELFDATA2MSB;
#endif

// A process can only map libraries of its own word size, so the pointer size decides.
constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Copies instead of casting, because a struct may start at an unaligned place in the string. The
// caller must make sure that sizeof(T) bytes follow at.
template <typename T> T ReadStruct(const std::string& bytes, size_t at = 0) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// Rounds up to a multiple of four, as note fields are padded: 9 gives 12, and 12 stays 12.
size_t Align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// The notes of one segment; true when the Mornbell note was among them.
bool FindNote(const std::string& segment, PluginNote& note) {
    size_t pos = 0;
    constexpr size_t kHeader = 12;
    // The subtraction cannot wrap, since each step below moves pos at most to the end. For the
    // note of MORNBELL_PLUGIN_NOTE, the header takes 12 bytes and the padded owner 12, so the
    // description starts at 24 and its 88 bytes end at 112.
    while (segment.size() - pos >= kHeader) {
        uint32_t nameSize = ReadStruct<uint32_t>(segment, pos);
        uint32_t descSize = ReadStruct<uint32_t>(segment, pos + 4);
        uint32_t type = ReadStruct<uint32_t>(segment, pos + 8);
        pos += kHeader;
        size_t left = segment.size() - pos;
        // The padded size is tested too, because pos moves by it.
        if (nameSize > left || Align4(nameSize) > left) {
            return false;
        }
        std::string_view name(segment.data() + pos, nameSize);
        pos += Align4(nameSize);
        left = segment.size() - pos;
        if (descSize > left) {
            return false;
        }
        // The owner's length of 9 includes the terminator. A longer description is accepted and
        // its extra bytes are ignored.
        if (type == MORNBELL_NOTE_TYPE && name == std::string_view(MORNBELL_NOTE_OWNER, 9) &&
            descSize >= sizeof(MornbellNoteDesc)) {
            MornbellNoteDesc desc = ReadStruct<MornbellNoteDesc>(segment, pos);
            note.abi = desc.abi;
            note.qtVersion = desc.qtVersion;
            note.name =
                CleanPluginText(desc.name, strnlen(desc.name, sizeof(desc.name)), kMaxNoteText);
            note.version = CleanPluginText(
                desc.version, strnlen(desc.version, sizeof(desc.version)), kMaxNoteText);
            return true;
        }
        // The last note may end without its padding; min keeps pos inside the segment.
        pos += std::min(left, Align4(descSize));
    }
    return false;
}

} // namespace

NoteProblem ParsePluginNote(uint64_t fileSize, const ByteSource& read, PluginNote& note) {
    using Ehdr = ElfW(Ehdr);
    using Phdr = ElfW(Phdr);
    std::string bytes;
    // Only the identification bytes are read first: they tell word size and byte order, without
    // which the rest of the header cannot be interpreted.
    if (fileSize < EI_NIDENT || !read(0, EI_NIDENT, bytes) ||
        std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        return NoteProblem::NotElf;
    }
    if (static_cast<unsigned char>(bytes[EI_CLASS]) != kHostClass ||
        static_cast<unsigned char>(bytes[EI_DATA]) != kHostData) {
        return NoteProblem::OtherMachine;
    }
    if (fileSize < sizeof(Ehdr) || !read(0, sizeof(Ehdr), bytes)) {
        return NoteProblem::NotElf;
    }
    Ehdr header = ReadStruct<Ehdr>(bytes);
    if (header.e_machine != kHostMachine) {
        return NoteProblem::OtherMachine;
    }
    // Shared objects have type ET_DYN. The entry size must match because the loop below steps by
    // sizeof(Phdr), and the limit on the count bounds the table read into memory.
    if (header.e_type != ET_DYN || header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 ||
        header.e_phnum > kMaxProgramHeaders) {
        return NoteProblem::NotElf;
    }
    uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(Phdr);
    // Written as a subtraction because e_phoff + tableSize could wrap around for a huge offset and
    // pass.
    if (header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff ||
        !read(header.e_phoff, tableSize, bytes)) {
        return NoteProblem::NotElf;
    }
    // The loop reads segments into bytes, so the table needs its own copy.
    std::string table = bytes;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Phdr ph = ReadStruct<Phdr>(table, i * sizeof(Phdr));
        // An unusable segment is skipped, not refused: a library often has several note segments,
        // and a later one may hold the Mornbell note.
        if (ph.p_type != PT_NOTE || ph.p_filesz == 0 || ph.p_filesz > kMaxNoteSegment ||
            ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset) {
            continue;
        }
        if (read(ph.p_offset, ph.p_filesz, bytes) && FindNote(bytes, note)) {
            return NoteProblem::None;
        }
    }
    return NoteProblem::NoNote;
}

NoteProblem ParsePluginNoteBytes(std::string_view file, PluginNote& note) {
    return ParsePluginNote(
        file.size(),
        [file](uint64_t offset, size_t size, std::string& out) {
            // Keeps the same contract as the file reader: the whole range or false, never a short
            // result.
            if (offset > file.size() || size > file.size() - offset) {
                return false;
            }
            out.assign(file.substr(offset, size));
            return true;
        },
        note);
}

NoteProblem CheckNoteFits(const PluginNote& note, uint32_t runningQt) {
    if (note.abi != MORNBELL_PLUGIN_ABI) {
        return NoteProblem::OtherAbi;
    }
    // The major version must be equal and the library must not be newer than the running Qt, patch
    // level included. Built against 0x060500, it fits a running 0x060502 but not 0x060402.
    if ((note.qtVersion >> 16) != (runningQt >> 16) || note.qtVersion > runningQt) {
        return NoteProblem::OtherQt;
    }
    return NoteProblem::None;
}

InspectedPlugin InspectPluginFile(const std::string& path, uint32_t runningQt, bool keepOpen) {
    InspectedPlugin result;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test below then
    // refuses.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because later calls may change errno before the text is made.
        result.error = errno;
        return result;
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the checks and the reads concern the same file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        result.problem = NoteProblem::NotRegular;
        return result;
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        close(fd);
        result.problem = NoteProblem::WritableByOthers;
        return result;
    }
    auto read = [fd](uint64_t offset, size_t size, std::string& out) {
        out.assign(size, '\0');
        size_t done = 0;
        while (done < size) {
            ssize_t n =
                pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // 0 means the file ends before the range does, for instance because it shrank after
            // fstat.
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    };
    result.problem = ParsePluginNote(static_cast<uint64_t>(st.st_size), read, result.note);
    if (result.problem == NoteProblem::None) {
        result.problem = CheckNoteFits(result.note, runningQt);
    }
    // On success with keepOpen the descriptor passes to the caller, who has to close it; in the
    // other cases it is closed here.
    if (keepOpen && result.problem == NoteProblem::None) {
        result.fd = fd;
    } else {
        close(fd);
    }
    return result;
}

// Takes the bytes of 0xMMmmpp apart: 0x060502 gives "6.5.2".
std::string QtVersionText(uint32_t v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

std::string DescribeNoteProblem(const InspectedPlugin& in, uint32_t runningQt) {
    switch (in.problem) {
    case NoteProblem::None:
        return {};
    case NoteProblem::CannotOpen:
        return OwnText(kLinePluginNotLoaded, {std::strerror(in.error)});
    case NoteProblem::WritableByOthers:
        return OwnText(kLinePluginWritable);
    // These three share one text: to the user, each means that the file is no Mornbell plug-in.
    case NoteProblem::NotRegular:
    case NoteProblem::NotElf:
    case NoteProblem::NoNote:
        return OwnText(kLinePluginNoNote);
    case NoteProblem::OtherMachine:
        return OwnText(kLinePluginOtherMachine);
    case NoteProblem::OtherAbi:
        return OwnText(kLinePluginOtherAbi,
                       {std::to_string(in.note.abi), std::to_string(MORNBELL_PLUGIN_ABI)});
    case NoteProblem::OtherQt:
        return OwnText(kLinePluginOtherQt,
                       {QtVersionText(in.note.qtVersion), QtVersionText(runningQt)});
    }
    return {};
}

} // namespace mornbell::plugins
