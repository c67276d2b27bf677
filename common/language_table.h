#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell {

// What the loader does around a file it cannot open. The programs install
// their own hooks (tone, message box, ending the process); the defaults only
// wait and write to stderr.
struct LanguageLoadHooks {
    std::function<void()> warn;        // between two failed opens
    std::function<void(int ms)> sleep; // the pause between opens
    std::function<void(const std::string& text, const std::string& caption)> message;
    std::function<void()> endProcess; // after the last failed open
    bool helperVariant = false;       // uninstaller and help downloader
};

enum class LanguageLoadResult { Loaded, OpenFailed };

// The table of language texts: slot i holds the text of physical line i+1.
class CLanguageTable {
public:
    static constexpr int kSlots = 2000;
    static constexpr int kPiece = 999;
    static constexpr int kOpenAttempts = 12;
    static constexpr int kRetryPauseMs = 200;
    static constexpr const char* kMissingLineText =
        "Strange ERROR - langauge file does NOT contain line that ZQ requests !";

    // Fills the table from `path`, retrying the open as the hooks say. The
    // texts are converted to UTF-8 from the code page that line 1319 names.
    LanguageLoadResult Load(const std::string& path, const LanguageLoadHooks& hooks);

    // Applies the file's byte rules to `bytes` (for tests and fuzzing), then
    // converts to UTF-8.
    void LoadBytes(std::string_view bytes);

    // Text of line `lineNo` (counting from 1), or the fixed error text.
    const char* Line(int lineNo) const;
    int Count() const { return static_cast<int>(texts_.size()); }
    void Free() { texts_.clear(); }

    // The byte rules alone, without any conversion: one entry per slot.
    static std::vector<std::string> SplitLines(std::string_view bytes);

private:
    std::vector<std::string> texts_;
};

// The process-wide table and its single entry point: mode 1 loads `path`,
// mode 0 looks up `lineNo`, mode 2 frees. Other modes return nullptr.
CLanguageTable& ProcessLanguageTable();
void SetLanguageLoadHooks(LanguageLoadHooks hooks);
const char* LanguageLine(int lineNo, int mode = 0, const char* path = nullptr);

// Shorthand for the lookup as std::string.
inline std::string Lang(int lineNo) {
    return LanguageLine(lineNo, 0, nullptr);
}

// Line 1319 of every language file names the file's code page.
inline constexpr int kCodePageLine = 1319;

} // namespace mornbell
