/*
 * Pins the byte format that ArchiveWriter produces and ArchiveReader takes back: numbers packed in
 * call order with no tags or padding, and text behind a length prefix. Reads must therefore ask
 * for the same types in the same order as the writes. The failing cases build their bytes by hand
 * and check that the caller's variable keeps its value.
 */
#include "common/archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace mornbell;

namespace {

// Appending one char at a time keeps zero bytes, which a C string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

TEST(Archive, NumbersAreLittleEndianInTheirWidth) {
    ArchiveWriter w;
    w.I32(-2);
    w.U16(0x1234);
    w.F32(1.5f);
    w.Time(0x01020304);
    w.DateTime({2003, 12, 4, 25, 23, 59, 58, 999});
    EXPECT_EQ(w.Bytes(),
              Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0, 0,  0xC0, 0x3F, 4, 3,  2, 1,    0xD3,
                     0x07, 12,   0,    4,    0,    25,   0, 23, 0,    59,   0, 58, 0, 0xE7, 0x03}));
    ArchiveReader r(w.Bytes());
    int32_t i;
    uint16_t u;
    float f;
    uint32_t t;
    SystemTime st;
    ASSERT_TRUE(r.I32(i) && r.U16(u) && r.F32(f) && r.Time(t) && r.DateTime(st));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x1234);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(t, 0x01020304u);
    EXPECT_EQ(st, (SystemTime{2003, 12, 4, 25, 23, 59, 58, 999}));
    EXPECT_TRUE(r.AtEnd());
}

// The prefix changes form at 255 and at 0xFFFE bytes.
TEST(Archive, TextPrefixFormsAtTheirBoundaries) {
    // A first byte of 255 announces a 16-bit length, and 0xFFFF after it a 32-bit one. So 254 is
    // written as FE, 0xFFFD as FF FD FF, and 0xFFFE already takes the seven-byte form.
    struct Case {
        size_t length;
        std::string prefix;
    } cases[] = {
        {0, Bytes({0})},
        {254, Bytes({254})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0})},
        {0x10000, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 1, 0})},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        ArchiveWriter w;
        w.Text(text);
        EXPECT_EQ(w.Bytes().substr(0, c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(w.Bytes().size(), c.prefix.size() + c.length) << c.length;
        ArchiveReader r(w.Bytes());
        std::string back;
        ASSERT_TRUE(r.Text(back)) << c.length;
        EXPECT_EQ(back, text);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(Archive, LengthsBeyondTheBytesFailWithoutReading) {
    // In order: 5 bytes claimed with 2 present, a 16-bit length cut short, 256 claimed with 1
    // present, 0xFFFFFFF0 claimed with 1 present, 0xFFFE with 1 present, and no prefix at all.
    const std::string cases[] = {
        Bytes({5, 'a', 'b'}),           Bytes({0xFF, 0x10}),
        Bytes({0xFF, 0x00, 0x01, 'a'}), Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a'}),
        Bytes({0xFF, 0xFE, 0xFF, 'a'}), std::string(),
    };
    for (const std::string& bytes : cases) {
        ArchiveReader r(bytes);
        std::string text = "kept";
        EXPECT_FALSE(r.Text(text));
        EXPECT_EQ(text, "kept");
        EXPECT_FALSE(r.Ok());
        int32_t after = 7;
        // Once failed, the reader stays failed.
        EXPECT_FALSE(r.I32(after));
        EXPECT_EQ(after, 7);
    }
}

TEST(Archive, ShortNumbersFail) {
    ArchiveReader r(Bytes({1, 2, 3}));
    uint32_t v = 9;
    EXPECT_FALSE(r.U32(v));
    EXPECT_EQ(v, 9u);
}

} // namespace
