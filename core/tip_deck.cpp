/*
 * Splits tip lines into text and link, and deals line numbers from a shrinking copy of the full
 * list, refilled when it runs out.
 */
#include "core/tip_deck.h"

#include "common/language_table.h"

namespace mornbell {

TipText SplitTip(const std::string& line) {
    // Only the first bar splits: "a|b|c" gives the text "a" and the link "b|c".
    size_t bar = line.find('|');
    if (bar == std::string::npos) {
        return {line, ""};
    }
    return {line.substr(0, bar), line.substr(bar + 1)};
}

std::string TipLinkAddress(const std::string& link) {
    if (link.find('@') != std::string::npos && link.rfind("mailto:", 0) != 0) {
        return "mailto:" + link;
    }
    return link;
}

TipDeck::TipDeck(std::vector<int> tips, uint32_t seed) : tips_(std::move(tips)), random_(seed) {}

int TipDeck::Next() {
    if (tips_.empty()) {
        return 0;
    }
    // Nothing remembers the last draw, so a new round may open with the tip that closed the
    // previous one.
    if (left_.empty()) {
        left_ = tips_;
    }
    std::uniform_int_distribution<size_t> pick(0, left_.size() - 1);
    size_t i = pick(random_);
    int line = left_[i];
    left_.erase(left_.begin() + static_cast<long>(i));
    return line;
}

std::vector<int> LoadedTipLines() {
    std::vector<int> lines;
    for (int n = kFirstTipLine; n <= kLastTipLine; ++n) {
        std::string text = Lang(n);
        if (!text.empty() && text != CLanguageTable::kMissingLineText) {
            lines.push_back(n);
        }
    }
    return lines;
}

} // namespace mornbell
