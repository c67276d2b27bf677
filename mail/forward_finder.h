#pragma once

#include <string_view>

namespace mornbell::mail {

// The next occurrence of a needle (or of any of its characters) at or after
// a position that grows from call to call. A found position is reused until
// the scan passes it, so however often a hostile text makes a scanner ask,
// all its searches together read the text about once.
class ForwardFinder {
public:
    enum Mode { kWhole, kAnyOf };
    ForwardFinder(std::string_view text, std::string_view needle, Mode mode = kWhole)
        : text_(text), needle_(needle), mode_(mode) {}

    size_t From(size_t pos) {
        bool stale =
            !searched_ || pos < searchedFrom_ || (found_ != std::string_view::npos && found_ < pos);
        if (stale) {
            searched_ = true;
            searchedFrom_ = pos;
            found_ = mode_ == kAnyOf ? text_.find_first_of(needle_, pos) : text_.find(needle_, pos);
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    Mode mode_;
    bool searched_ = false;
    size_t searchedFrom_ = 0;
    size_t found_ = std::string_view::npos;
};

} // namespace mornbell::mail
