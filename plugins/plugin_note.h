#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mornbell::plugins {

// What a plug-in file says about itself in its note, read without loading it.
struct PluginNote {
    uint32_t abi = 0;
    uint32_t qtVersion = 0; // 0xMMmmpp
    std::string name;       // UTF-8, bounded
    std::string version;
};

// Why a file is not loaded; None when it may be.
enum class NoteProblem {
    None,
    CannotOpen,
    NotRegular,
    WritableByOthers,
    NotElf,
    OtherMachine,
    NoNote,
    OtherAbi,
    OtherQt,
};

// Everything the reader accepts is bounded here.
inline constexpr size_t kMaxProgramHeaders = 128;
inline constexpr size_t kMaxNoteSegment = 64 * 1024;
inline constexpr size_t kMaxNoteText = 64;

// Reads `size` bytes at `offset` of the file into `out`; false when they are
// not there.
using ByteSource = std::function<bool(uint64_t offset, size_t size, std::string& out)>;

// Finds the Mornbell note among the note segments of an ELF shared object of
// this machine. Every offset and size is checked against `fileSize` before
// it is read.
NoteProblem ParsePluginNote(uint64_t fileSize, const ByteSource& read, PluginNote& note);
// The same over bytes in memory (tests and fuzzing).
NoteProblem ParsePluginNoteBytes(std::string_view file, PluginNote& note);

// Whether a note fits the running host: its interface version, the same Qt
// major and no newer Qt than `runningQt`.
NoteProblem CheckNoteFits(const PluginNote& note, uint32_t runningQt);

// A plug-in file looked at before anything of it runs.
struct InspectedPlugin {
    NoteProblem problem = NoteProblem::CannotOpen;
    PluginNote note;
    int error = 0; // errno where opening failed
    // With keepOpen: the checked file, still open (close-on-exec), so that
    // the library mapped later is the very file that was checked; else -1.
    int fd = -1;
};

// Opens the file without blocking, refuses anything but a regular file that
// only its owner (and group) may write, and reads and checks its note.
InspectedPlugin InspectPluginFile(const std::string& path, uint32_t runningQt, bool keepOpen);

// The reason as a text for the user (the tab's tooltip and boot.log).
std::string DescribeNoteProblem(const InspectedPlugin& inspected, uint32_t runningQt);

// "6.4.2" of 0x060402.
std::string QtVersionText(uint32_t version);

} // namespace mornbell::plugins
