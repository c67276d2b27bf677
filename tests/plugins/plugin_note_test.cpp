/*
 * Checks how a library file is judged from its ELF header and its note. InspectPluginFile takes a
 * path and reports a problem, the note and perhaps an open descriptor; ParsePluginNoteBytes parses
 * bytes in memory, and CheckNoteFits compares a note with the running Qt. The damaged libraries
 * are a built fixture with one field changed or its end cut off, so that the expected result has a
 * single cause.
 */
#include "plugins/mornbell_plugin.h"
#include "plugins/plugin_note.h"
#include "tests/plugins/plugin_fixtures.h"
#include "tests/support/temp_folder.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

constexpr uint32_t kRunningQt = MORNBELL_TEST_QT;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    // The stream is a temporary that is closed at the end of its statement, so the bytes are
    // written before the mode is set.
    chmod(path.c_str(), 0644);
}

TEST(PluginNote, FixtureTable) {
    struct Case {
        const char* fixture;
        NoteProblem problem;
        const char* name;
    } cases[] = {
        {"every", NoteProblem::None, "Every"},
        {"none", NoteProblem::None, "None"},
        {"unresolved", NoteProblem::None, "Unresolved"},
        {"abi2", NoteProblem::OtherAbi, "Abi two"},
        {"newer_qt", NoteProblem::OtherQt, "Newer Qt"},
        {"qt5", NoteProblem::OtherQt, "Qt five"},
        {"no_note", NoteProblem::NoNote, ""},
    };
    for (const Case& c : cases) {
        // With false as the last argument no descriptor is handed out, even for a library that
        // fits. A refused note is still filled in: abi2 reports both OtherAbi and its name.
        InspectedPlugin in = InspectPluginFile(test::PluginFixture(c.fixture), kRunningQt, false);
        EXPECT_EQ(in.problem, c.problem) << c.fixture;
        EXPECT_EQ(in.note.name, c.name) << c.fixture;
        EXPECT_EQ(in.fd, -1);
        EXPECT_EQ(DescribeNoteProblem(in, kRunningQt).empty(), c.problem == NoteProblem::None);
    }
    InspectedPlugin every = InspectPluginFile(test::PluginFixture("every"), kRunningQt, false);
    EXPECT_EQ(every.note.abi, static_cast<uint32_t>(MORNBELL_PLUGIN_ABI));
    EXPECT_EQ(every.note.qtVersion, kRunningQt);
    EXPECT_EQ(every.note.version, "1.0");
    // An older Qt of the same major is fine.
    EXPECT_EQ(CheckNoteFits(every.note, kRunningQt + 1), NoteProblem::None);
    // Versions hold one byte per part: a note with 0x060402 (Qt 6.4.2) is newer than a running
    // 0x060401, and so it is refused.
    EXPECT_EQ(CheckNoteFits(every.note, kRunningQt - 1), NoteProblem::OtherQt);
}

TEST(PluginNote, ReasonsNameTheVersions) {
    InspectedPlugin abi = InspectPluginFile(test::PluginFixture("abi2"), kRunningQt, false);
    EXPECT_NE(DescribeNoteProblem(abi, kRunningQt).find("interface 2"), std::string::npos);
    InspectedPlugin qt = InspectPluginFile(test::PluginFixture("qt5"), kRunningQt, false);
    EXPECT_NE(DescribeNoteProblem(qt, kRunningQt).find("Qt 5.15.2"), std::string::npos);
}

TEST(PluginNote, OtherMachineCutFilesAndOtherKinds) {
    test::TempFolder dir;
    std::string every = Bytes(test::PluginFixture("every"));
    ASSERT_GT(every.size(), sizeof(Elf64_Ehdr));

    std::string other = every;
#if defined(__x86_64__)
    uint16_t machine = EM_AARCH64;
#else
    uint16_t machine = EM_X86_64;
#endif
    // e_machine is a two-byte field; the value is picked to be a known machine other than the
    // host's.
    std::memcpy(other.data() + offsetof(Elf64_Ehdr, e_machine), &machine, 2);
    Write(dir / "other.so", other);
    EXPECT_EQ(InspectPluginFile(dir / "other.so", kRunningQt, false).problem,
              NoteProblem::OtherMachine);

    std::string thirtyTwo = every;
    // A 32-bit class is reported as OtherMachine even though e_machine still names the host.
    thirtyTwo[EI_CLASS] = ELFCLASS32;
    Write(dir / "32.so", thirtyTwo);
    EXPECT_EQ(InspectPluginFile(dir / "32.so", kRunningQt, false).problem,
              NoteProblem::OtherMachine);

    // Cut anywhere: never a note read past the end, never a crash.
    for (size_t n :
         {size_t{0}, size_t{3}, size_t{16}, size_t{63}, size_t{64}, size_t{200}, size_t{600}}) {
        PluginNote note;
        // An Elf64_Ehdr takes 64 bytes: 63 stops one short of it, 64 keeps the header and nothing
        // after it, and 3 cuts the four-byte magic.
        NoteProblem p = ParsePluginNoteBytes(std::string_view(every).substr(0, n), note);
        EXPECT_NE(p, NoteProblem::None) << n;
    }

    Write(dir / "text.so", "not a library at all");
    EXPECT_EQ(InspectPluginFile(dir / "text.so", kRunningQt, false).problem, NoteProblem::NotElf);

    std::string fifo = dir / "fifo.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the check
    // must return without blocking.
    EXPECT_EQ(InspectPluginFile(fifo, kRunningQt, false).problem, NoteProblem::NotRegular);
    EXPECT_EQ(InspectPluginFile(dir / "missing.so", kRunningQt, false).problem,
              NoteProblem::CannotOpen);
}

#if defined(__x86_64__)
// A note written by hand (fuzz/corpus/plugin_note_fuzz/minimal.so: an ELF
// header, one PT_NOTE program header and the note), not by our macro.
TEST(PluginNote, HandMadeMinimalLibrary) {
    std::string bytes = Bytes(test::SourceDir() + "/fuzz/corpus/plugin_note_fuzz/minimal.so");
    PluginNote note;
    ASSERT_EQ(ParsePluginNoteBytes(bytes, note), NoteProblem::None);
    EXPECT_EQ(note.name, "Chores");
    EXPECT_EQ(note.version, "1.0");
    EXPECT_EQ(note.abi, 1u);
    EXPECT_EQ(note.qtVersion, 0x060402u);
}
#endif

TEST(PluginNote, WritableByOthersIsRefused) {
    test::TempFolder dir;
    std::string path = test::InstallPluginFixture("every", dir.Path(), "every.so");
    chmod(path.c_str(), 0666);
    // With true a fitting file comes back with an open descriptor; a refused one gives -1, so
    // there is nothing to close.
    InspectedPlugin in = InspectPluginFile(path, kRunningQt, true);
    EXPECT_EQ(in.problem, NoteProblem::WritableByOthers);
    EXPECT_EQ(in.fd, -1);
    // 0664 differs from 0666 only in the write bit for others, so group write alone is accepted.
    chmod(path.c_str(), 0664);
    in = InspectPluginFile(path, kRunningQt, true);
    EXPECT_EQ(in.problem, NoteProblem::None);
    EXPECT_GE(in.fd, 0);
    // The descriptor belongs to the caller.
    close(in.fd);
}

} // namespace
