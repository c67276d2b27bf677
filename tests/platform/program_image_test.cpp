/*
 * Looks up a piece of the running program's read-only memory in the program's own file, and copies
 * it from there to another file. FindImageSpan fills a span for an address and length, and
 * CopyImageBytes writes from that span. The other tests pass memory, lengths or files for which
 * the lookup must fail.
 */
#include "platform/program_image.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace mornbell;
using namespace mornbell::platform;

namespace {

// Read-only data of this test program, long enough to span pages.
const char kLiteral[] = "A line of the program's own image, copied file to file.\n";

// Holds the descriptor for one test and closes it at the end; a negative value means there is
// nothing to close.
struct Image {
    int fd = ProgramImageFile();
    ~Image() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

TEST(ProgramImage, CopiesReadOnlyBytesOfTheProgramFileToFile) {
    Image image;
    ASSERT_GE(image.fd, 0);
    ImageSpan span;
    ASSERT_TRUE(FindImageSpan(image.fd, kLiteral, sizeof kLiteral - 1, span));
    test::TempFolder tmp;
    std::string out = tmp / "copy";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Moves the file position to 5, so a copy that wrote at offset 0 would overwrite this.
    ASSERT_EQ(write(fd, "head:", 5), 5);
    ASSERT_TRUE(CopyImageBytes(span, sizeof kLiteral - 1, fd));
    close(fd);
    EXPECT_EQ(test::FileText(out), std::string("head:") + kLiteral)
        << "written at the file's position";
}

TEST(ProgramImage, BytesOutsideTheReadOnlyImageAreNotFound) {
    Image image;
    ASSERT_GE(image.fd, 0);
    ImageSpan span;
    std::string heap(4096, 'x');
    // Its first contents come from the program file too, but memory that can be written may no
    // longer match it.
    static char writable[64] = "changes at run time";
    int onStack = 7;
    EXPECT_FALSE(FindImageSpan(image.fd, heap.data(), heap.size(), span));
    EXPECT_FALSE(FindImageSpan(image.fd, writable, sizeof writable, span));
    EXPECT_FALSE(FindImageSpan(image.fd, &onStack, sizeof onStack, span));
    EXPECT_FALSE(FindImageSpan(image.fd, kLiteral, 0, span));
    EXPECT_FALSE(FindImageSpan(-1, kLiteral, sizeof kLiteral, span));
    // A range running past the end of the program's segments.
    EXPECT_FALSE(FindImageSpan(image.fd, kLiteral, SIZE_MAX / 2, span));
}

TEST(ProgramImage, AnotherFileThanTheProgramIsRefused) {
    test::TempFolder tmp;
    std::string other = tmp / "other";
    // At 1 MiB the file is not refused merely for being too short to hold the literal.
    std::ofstream(other) << std::string(1 << 20, 'z');
    int fd = open(other.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ImageSpan span;
    EXPECT_FALSE(FindImageSpan(fd, kLiteral, sizeof kLiteral - 1, span))
        << "the bytes there are not the ones in memory";
    close(fd);
}

} // namespace
