/*
 * Reads a language file into a table of UTF-8 texts and serves them by line number. Load opens the
 * file, with retries, and hands its bytes to LoadBytes, which cuts them into slots with
 * SplitLines, takes the code page from one of those slots and then converts them all. LanguageLine
 * is the entry point to the one table and the one set of hooks that the process shares, so hooks
 * must be installed before mode 1 runs, and lookups find texts only after it. Nothing here takes a
 * lock.
 */
#include "common/language_table.h"

#include "common/code_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace mornbell {
namespace {

// The warn hook stays empty here, so Load must test each hook before calling it.
LanguageLoadHooks DefaultHooks() {
    LanguageLoadHooks h;
    h.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    h.message = [](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    };
    // With this default, Load does not return after the last failed open: the process ends there
    // with status 0.
    h.endProcess = [] { std::exit(0); };
    return h;
}

LanguageLoadHooks& ProcessHooks() {
    // Built on first use, so it is ready even when another static object asks for it during
    // start-up.
    static LanguageLoadHooks hooks = DefaultHooks();
    return hooks;
}

// Strips blanks, line ends and double quotes from both ends but leaves those inside. A text made
// of nothing else gives an empty string, which LoadBytes replaces with its default.
std::string TrimCodePage(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n\"");
    size_t e = text.find_last_not_of(" \t\r\n\"");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

} // namespace

// The position in the result is the line number, so a piece that yields no text still takes a
// slot. A line longer than 999 bytes takes several: 1200 bytes with CR LF become pieces of 999 and
// 201 bytes, which leave 992 and 194 bytes of text, and each later line moves up by one number.
std::vector<std::string> CLanguageTable::SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (static_cast<int>(lines.size()) < kSlots) {
        // One piece: up to and including LF, at most 999 bytes. End of file
        // inside a piece drops it, so an unterminated last line is lost.
        size_t limit = std::min(bytes.size(), pos + kPiece);
        size_t end = pos;
        bool complete = false;
        while (end < limit) {
            if (bytes[end++] == '\n') {
                complete = true;
                break;
            }
        }
        // A piece that fills all 999 bytes counts as complete without an LF, even at the end of
        // the input; only a shorter one is dropped.
        if (!complete && end - pos == static_cast<size_t>(kPiece)) {
            complete = true;
        }
        if (!complete) {
            break;
        }
        std::string piece(bytes.substr(pos, end - pos));
        pos = end;
        // The line end is CR LF or, in files saved on Unix, LF alone; a cut
        // piece loses its last two bytes of text instead.
        bool crlf = piece.size() >= 2 && piece.compare(piece.size() - 2, 2, "\r\n") == 0;
        size_t cut = piece.back() == '\n' && !crlf ? 1 : 2;
        piece.resize(piece.size() < cut ? 0 : piece.size() - cut);
        // Each escape is two bytes and is replaced by two bytes, so the piece keeps its length and
        // can be changed in place.
        for (size_t i = 0; i + 1 < piece.size() && i < 998; ++i) {
            if (piece[i] == '\\' && piece[i + 1] == 'n') {
                piece[i] = '\r';
                piece[i + 1] = '\n';
                ++i;
            } else if (piece[i] == '\\' && piece[i + 1] == 't') {
                piece[i] = ' ';
                piece[i + 1] = '\t';
                ++i;
            }
        }
        // The five-byte prefix ("0027:") is dropped unread.
        lines.push_back(piece.size() > 5 ? piece.substr(5) : std::string());
    }
    return lines;
}

// Splitting must come first, since the code page is found by line number, and the name must be
// read before the loop converts that line with the others. A file with fewer than 1319 lines, or
// with a blank one there, is read as windows-1250.
void CLanguageTable::LoadBytes(std::string_view bytes) {
    texts_ = SplitLines(bytes);
    std::string codePage;
    if (Count() >= kCodePageLine) {
        codePage = TrimCodePage(texts_[kCodePageLine - 1]);
    }
    if (codePage.empty()) {
        codePage = "windows-1250";
    }
    Utf8Converter converter(codePage);
    for (std::string& text : texts_) {
        converter.ConvertInPlace(text);
    }
}

// The old texts go first, so a failed load leaves an empty table and not the previous language.
// Twelve opens with eleven pauses of 200 ms make a missing file cost about 2.2 seconds with the
// default hooks.
LanguageLoadResult CLanguageTable::Load(const std::string& path, const LanguageLoadHooks& hooks) {
    texts_.clear();
    std::ifstream in;
    for (int attempt = 1;; ++attempt) {
        in.open(path, std::ios::binary);
        if (in.is_open()) {
            break;
        }
        if (attempt >= kOpenAttempts) {
            if (path.size() < 5 && hooks.message) {
                hooks.message(hooks.helperVariant
                                  ? "Language file name is too short !\nPossible error in registry."
                                  : "Language file name is too short !\nPossible error in "
                                    "registry.\n\nConsider reinstalling this application!",
                              "ERROR");
            }
            // A hook that returns is allowed: the caller then gets OpenFailed.
            if (hooks.endProcess) {
                hooks.endProcess();
            }
            return LanguageLoadResult::OpenFailed;
        }
        if (hooks.warn && !hooks.helperVariant) {
            hooks.warn();
        }
        if (hooks.sleep) {
            hooks.sleep(kRetryPauseMs);
        }
    }
    // No more than 2000 pieces of 999 bytes are ever taken from a file.
    // Read in blocks, so that a short file costs no buffer of the largest.
    const size_t limit = static_cast<size_t>(kSlots) * kPiece;
    std::string bytes;
    char block[65536];
    while (bytes.size() < limit && in) {
        in.read(block, static_cast<std::streamsize>(std::min(sizeof block, limit - bytes.size())));
        // The last read usually comes up short and sets the stream's fail state, which ends the
        // loop; gcount tells how many bytes of the block are real.
        bytes.append(block, static_cast<size_t>(in.gcount()));
    }
    LoadBytes(bytes);
    return LanguageLoadResult::Loaded;
}

// The pointer leads into the table and goes stale at the next Load, LoadBytes or Free, so a caller
// that keeps the text must copy it, as Lang does.
const char* CLanguageTable::Line(int lineNo) const {
    if (lineNo <= 0 || lineNo >= kSlots || lineNo > Count()) {
        return kMissingLineText;
    }
    return texts_[static_cast<size_t>(lineNo - 1)].c_str();
}

CLanguageTable& ProcessLanguageTable() {
    static CLanguageTable table;
    return table;
}

void SetLanguageLoadHooks(LanguageLoadHooks hooks) {
    // Replaces the whole set: a hook left empty in the argument is skipped from then on and does
    // not fall back to the default.
    ProcessHooks() = std::move(hooks);
}

const char* LanguageLine(int lineNo, int mode, const char* path) {
    switch (mode) {
    case 0:
        return ProcessLanguageTable().Line(lineNo);
    case 1:
        // The outcome of Load is dropped and mode 1 returns nullptr either way. A null path
        // becomes an empty one, which is short enough for the message about the file name.
        ProcessLanguageTable().Load(path != nullptr ? path : "", ProcessHooks());
        return nullptr;
    case 2:
        ProcessLanguageTable().Free();
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace mornbell
