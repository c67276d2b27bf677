/*
 * Turns a character's text description into checked data and tests the folder around it against
 * that data. Inspection reads the description file, parses it line by line and then compares the
 * PNG header of every named strip with the frame size and count the text promised, so a wrong
 * strip is found without decoding an image. The parser stops at its first error, while the folder
 * check goes on through the strips and collects what it finds. Whether a folder can be shown is
 * decided afterwards from those collected errors.
 */
#include "notify/character_description.h"

#include "common/directory_listing.h"
#include "common/path_case.h"
#include "common/regular_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mornbell::notify {
namespace {

// The sizes are compared first because std::equal takes its length from `a` alone and would read
// past a shorter `b`. std::tolower is undefined for a negative char, which a byte above 0x7F can
// be, hence the casts.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The returned views point into the text behind `line` and are valid only as long as it is. Runs
// of blanks separate once: "frame  96 112" gives "frame", "96" and "112"; a blank line gives an
// empty list.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Trailing blanks leave `start` at the end of the line; no empty word may be added, since
        // the parser calls front() on the first one.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// The whole word must be a decimal number from min to max, both included; otherwise `out` keeps
// its value. from_chars stops at the first foreign character, so "10x" is refused, as are "+10"
// and a number too large for int.
bool Number(std::string_view word, int min, int max, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

// The limit counts bytes, not characters. Bytes from 0x80 up pass, so UTF-8 names are accepted.
bool PlainName(std::string_view name) {
    if (name.empty() || name.size() > kCharacterNameLimit) {
        return false;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool Fail(std::string& error, size_t line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
}

// Expects the split statement with its keyword in w[0]. The fields after the strip come as key and
// number pairs in any order, and a repeated key overrides the earlier one. On failure `a` may be
// half filled, so the caller stores it only on success.
bool ParseAnimation(const std::vector<std::string_view>& w, CharacterAnimation& a,
                    std::string& why) {
    if (w.size() < 3) {
        why = "an animation needs a name and a strip";
        return false;
    }
    a.name = std::string(w[1]);
    if (!PlainName(a.name) || a.name.find('|') != std::string::npos) {
        why = "bad animation name";
        return false;
    }
    if (!IsPlainStripName(w[2])) {
        why = "strip name must be a plain .png file name inside the folder";
        return false;
    }
    a.strip = std::string(w[2]);
    bool haveLoop = false;
    // A key without its number is caught before w[i + 1] is read: in "animation Greet greet.png
    // frames 10 ms", "ms" is word 5 of 6, so i + 1 is 6 and the statement is refused.
    for (size_t i = 3; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) {
            why = "'" + std::string(w[i]) + "' needs a number";
            return false;
        }
        std::string_view key = w[i];
        std::string_view value = w[i + 1];
        bool ok = false;
        if (key == "frames") {
            ok = Number(value, 1, kFramesMax, a.frames);
        } else if (key == "ms") {
            ok = Number(value, kFrameMsMin, kFrameMsMax, a.frameMs);
        } else if (key == "loop") {
            ok = Number(value, 0, kFramesMax - 1, a.loopFrame);
            haveLoop = true;
        } else if (key == "return") {
            ok = Number(value, 0, kFramesMax, a.returnFrames);
        } else {
            why = "unknown animation field '" + std::string(key) + "'";
            return false;
        }
        if (!ok) {
            why = "bad number for '" + std::string(key) + "'";
            return false;
        }
    }
    // Number refuses 0 for both fields, so a 0 here means that the field was not given.
    if (a.frames == 0 || a.frameMs == 0) {
        why = "an animation needs 'frames' and 'ms'";
        return false;
    }
    // This has to wait until all fields are read, as "loop" may stand before "frames". Frames
    // count from 0: with 10 frames, loop 9 is the last valid value.
    if (haveLoop && a.loopFrame >= a.frames) {
        why = "loop frame beyond the last frame";
        return false;
    }
    if (a.returnFrames > a.frames) {
        why = "more return frames than frames";
        return false;
    }
    return true;
}

} // namespace

// The pointer leads into `animations` and is lost when that vector changes. The parser refuses
// names that differ only in case, so a parsed description has at most one match.
const CharacterAnimation* CharacterDescription::Find(std::string_view animation) const {
    for (const CharacterAnimation& a : animations) {
        if (SameName(a.name, animation)) {
            return &a;
        }
    }
    return nullptr;
}

// Five bytes is the shortest name, one character and ".png"; the limit also keeps size() - 4 from
// wrapping below. With no slash possible, the name cannot lead into another folder; symbolic links
// are left to StripHeader. '@' is accepted too.
bool IsPlainStripName(std::string_view name) {
    if (name.size() < 5 || name.size() > kStripNameLimit || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
            c != '@') {
            return false;
        }
    }
    return SameName(name.substr(name.size() - 4), ".png") && name.find("..") == name.npos;
}

std::string DoubleStripName(const std::string& strip) {
    return strip.substr(0, strip.size() - 4) + "@2x" + strip.substr(strip.size() - 4);
}

// Built on the first call and shared from then on, so the reference stays valid. The first three
// names are those that Usable insists on; lacking one of the others is only reported in `missing`.
const std::vector<std::string>& RequiredAnimations() {
    static const std::vector<std::string> names = {kAnimShow,
                                                   kAnimHide,
                                                   kAnimIdle,
                                                   "Greet",
                                                   "GestureDown",
                                                   "GestureLeft",
                                                   "GestureRight",
                                                   "Search",
                                                   "Announce",
                                                   "Sad",
                                                   "Suggest",
                                                   "GetAttention",
                                                   "GetAttentionReturn",
                                                   "Process",
                                                   "StopListening",
                                                   "Congratulate"};
    return names;
}

// The magic line must be the first statement; the others may follow in any order, so checks
// between statements wait until the whole text is read. Blank and comment lines are counted too,
// so that error messages give the line as an editor shows it.
bool ParseCharacterDescription(std::string_view text, CharacterDescription& out,
                               std::string& error) {
    out = CharacterDescription();
    if (text.size() > kCharacterFileLimit) {
        error = "the description is larger than " + std::to_string(kCharacterFileLimit) + " bytes";
        return false;
    }
    bool magic = false;
    bool haveName = false;
    bool haveFrame = false;
    bool haveMouth = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline runs to the end of the text, and `pos` is then set to the
        // size so that the loop ends.
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
        pos = nl == text.npos ? text.size() : nl + 1;
        ++lineNo;
        // Words does not treat '\r' as a blank: left in place, it would stick to the last word,
        // and Number would refuse "112\r".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > kCharacterLineLimit) {
            return Fail(error, lineNo, "line too long");
        }
        if (line.find('\0') != line.npos) {
            return Fail(error, lineNo, "NUL byte");
        }
        std::vector<std::string_view> w = Words(line);
        if (w.empty() || w[0].front() == '#') {
            continue;
        }
        if (!magic) {
            if (w.size() != 2 || w[0] != kCharacterMagic || w[1] != "1") {
                return Fail(error, lineNo, "not a character description (version 1)");
            }
            magic = true;
            continue;
        }
        std::string_view key = w[0];
        if (key == "name") {
            // The name is the rest of the line, blanks included.
            size_t at = line.find("name") + 4;
            // Only blanks can stand before the keyword, so the search finds the keyword itself and
            // not a later "name": "name My name" gives "My name".
            std::string_view rest = line.substr(at);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
                rest.remove_prefix(1);
            }
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
                rest.remove_suffix(1);
            }
            if (haveName || !PlainName(rest)) {
                return Fail(error, lineNo, haveName ? "second name" : "bad name");
            }
            out.name = std::string(rest);
            haveName = true;
        } else if (key == "frame") {
            // The word count is tested before w[1] and w[2] are read, so a short statement ends
            // here without an access past the list.
            if (haveFrame || w.size() != 3 ||
                !Number(w[1], kFrameSideMin, kFrameSideMax, out.width) ||
                !Number(w[2], kFrameSideMin, kFrameSideMax, out.height)) {
                return Fail(error, lineNo,
                            "frame takes width and height of " + std::to_string(kFrameSideMin) +
                                " to " + std::to_string(kFrameSideMax) + " pixels");
            }
            haveFrame = true;
        } else if (key == "mouth") {
            // Only the general limit applies here, because the frame statement may still follow;
            // the real frame is compared at the end.
            if (haveMouth || w.size() != 3 || !Number(w[1], 0, kFrameSideMax, out.mouthX) ||
                !Number(w[2], 0, kFrameSideMax, out.mouthY)) {
                return Fail(error, lineNo, "mouth takes x and y");
            }
            haveMouth = true;
        } else if (key == "animation") {
            if (out.animations.size() >= kAnimationLimit) {
                return Fail(error, lineNo, "too many animations");
            }
            CharacterAnimation a;
            std::string why;
            if (!ParseAnimation(w, a, why)) {
                return Fail(error, lineNo, why);
            }
            if (out.Find(a.name) != nullptr) {
                return Fail(error, lineNo, "second animation named " + a.name);
            }
            out.animations.push_back(std::move(a));
        } else {
            return Fail(error, lineNo, "unknown statement '" + std::string(key) + "'");
        }
    }
    if (!magic) {
        error = "not a character description (empty)";
        return false;
    }
    if (!haveName || !haveFrame || !haveMouth) {
        error = !haveName ? "no name" : !haveFrame ? "no frame size" : "no mouth point";
        return false;
    }
    // Points count from 0, so a frame of 96 by 112 allows x up to 95 and y up to 111.
    if (out.mouthX >= out.width || out.mouthY >= out.height) {
        error = "the mouth lies outside the frame";
        return false;
    }
    return true;
}

// Use the results only after true: they are also written when one of the sides is 0. The length
// test comes first so that every later offset stays inside the header.
bool ReadPngSize(std::string_view header, uint32_t& width, uint32_t& height) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (header.size() < 24 || std::memcmp(header.data(), kSignature, 8) != 0 ||
        header.substr(12, 4) != "IHDR") {
        return false;
    }
    // PNG numbers have their highest byte first: 00 00 03 C0 is 3 * 256 + 192 = 960. Reading
    // through unsigned char keeps bytes such as C0 from turning negative.
    auto be32 = [&](size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(header.data() + at);
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
               uint32_t(p[3]);
    };
    if (be32(8) != 13) {
        return false;
    }
    width = be32(16);
    height = be32(20);
    return width > 0 && height > 0;
}

bool CharacterFolder::Usable() const {
    if (!described || !errors.empty()) {
        return false;
    }
    for (const char* own : {kAnimShow, kAnimHide, kAnimIdle}) {
        if (description.Find(own) == nullptr) {
            return false;
        }
    }
    return true;
}

namespace {

// The strip's header, when the file is a regular file inside the folder.
bool StripHeader(const std::string& folderPath, const std::string& path, std::string& header,
                 std::string& why) {
    // canonical follows symbolic links, so a link in the folder that leads elsewhere shows its
    // real parent and is refused. A path that cannot be resolved, such as a missing file, ends
    // with the same reason.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    std::filesystem::path base = std::filesystem::canonical(folderPath, ec);
    if (ec || real.parent_path() != base) {
        why = "lies outside the character's folder";
        return false;
    }
    if (!std::filesystem::is_regular_file(real, ec)) {
        why = "is not a regular file";
        return false;
    }
    // Only the header is read here; the image is decoded by the window.
    std::ifstream in(real, std::ios::binary);
    char bytes[24] = {};
    // A file shorter than 24 bytes, or one that did not open, leaves the stream failed and is
    // reported as unreadable.
    in.read(bytes, sizeof bytes);
    if (!in) {
        why = "cannot be read";
        return false;
    }
    header.assign(bytes, sizeof bytes);
    return true;
}

} // namespace

// Without a usable description this returns early with every required animation listed as missing.
// After that, each animation adds exactly one entry to `strips` and one to `doubleStrips`, empty
// where there is none, because both are matched to the animations by index.
CharacterFolder InspectCharacterFolder(const std::string& charactersFolder,
                                       const std::string& name) {
    CharacterFolder f;
    f.folder = name;
    f.path = ResolveName(charactersFolder, name);
    std::string text;
    int err = 0;
    const std::string descPath = ResolveName(f.path, kCharacterFileName);
    if (!ReadRegularFile(descPath, text, kCharacterFileLimit, &err)) {
        f.errors.push_back(std::string(kCharacterFileName) + ": " +
                           (err != 0 ? std::strerror(err) : "missing or too large"));
        f.missing = RequiredAnimations();
        return f;
    }
    std::string error;
    if (!ParseCharacterDescription(text, f.description, error)) {
        f.errors.push_back(std::string(kCharacterFileName) + ": " + error);
        f.missing = RequiredAnimations();
        return f;
    }
    f.described = true;
    for (const std::string& required : RequiredAnimations()) {
        if (f.description.Find(required) == nullptr) {
            f.missing.push_back(required);
        }
    }
    uint64_t pixels = 0;
    const CharacterDescription& d = f.description;
    for (const CharacterAnimation& a : d.animations) {
        std::string header;
        std::string why;
        const std::string path = ResolveName(f.path, a.strip);
        uint32_t w = 0;
        uint32_t h = 0;
        if (!StripHeader(f.path, path, header, why)) {
            f.errors.push_back(a.name + ": " + a.strip + " " + why);
            f.strips.emplace_back();
            f.doubleStrips.emplace_back();
            continue;
        }
        // Ten frames of 96 by 112 need a strip of 960 by 112, and a doubled one of 1920 by 224.
        const uint64_t wantW = uint64_t(a.frames) * uint64_t(d.width);
        if (!ReadPngSize(header, w, h)) {
            f.errors.push_back(a.name + ": " + a.strip + " is no PNG image");
        } else if (w != wantW || h != uint32_t(d.height)) {
            f.errors.push_back(a.name + ": " + a.strip + " is " + std::to_string(w) + "x" +
                               std::to_string(h) + ", not " + std::to_string(wantW) + "x" +
                               std::to_string(d.height) + " for " + std::to_string(a.frames) +
                               " frames");
        }
        // The budget counts the described size: 960 * 112 = 107520 pixels, and four times that
        // more for a doubled strip. A strip used by two animations counts twice.
        pixels += wantW * uint64_t(d.height);
        f.strips.push_back(path);
        const std::string doubleName = DoubleStripName(a.strip);
        const std::string doublePath = ResolveName(f.path, doubleName);
        std::string doubleWhy;
        // The doubled strip is optional, so its absence is no error; one that exists but does not
        // fit is.
        if (!FileExists(doublePath)) {
            f.doubleStrips.emplace_back();
        } else if (!StripHeader(f.path, doublePath, header, doubleWhy)) {
            f.errors.push_back(a.name + ": " + doubleName + " " + doubleWhy);
            f.doubleStrips.emplace_back();
        } else if (!ReadPngSize(header, w, h) || w != 2 * wantW || h != 2 * uint32_t(d.height)) {
            f.errors.push_back(a.name + ": " + doubleName + " is not twice the size of " + a.strip);
            f.doubleStrips.emplace_back();
        } else {
            pixels += 4 * wantW * uint64_t(d.height);
            f.doubleStrips.push_back(doublePath);
        }
    }
    if (pixels > kCharacterPixelLimit) {
        f.errors.push_back("the strips hold more than " +
                           std::to_string(kCharacterPixelLimit * 4 / (1024 * 1024)) +
                           " MB of pixels");
    }
    return f;
}

// Names are sorted by byte value, so capitals come before small letters. The folders are not
// inspected here, and one without a description is listed too.
std::vector<std::string> ListCharacterFolders(const std::string& charactersFolder) {
    std::vector<std::string> names;
    for (const DirectoryEntry& e : ListDirectory(charactersFolder).entries) {
        if (e.kind == EntryKind::Folder && !e.name.empty() && e.name.front() != '.') {
            names.push_back(e.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace mornbell::notify
