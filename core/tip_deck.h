#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mornbell {

// Language lines that hold the tips of the day (empty lines are no tips).
inline constexpr int kFirstTipLine = 846;
inline constexpr int kLastTipLine = 875;

// A tip's text and the link after its "|", if any.
struct TipText {
    std::string text;
    std::string link;
};
TipText SplitTip(const std::string& line);

// The address a tip's link opens: "mailto:" before an address with an at sign.
std::string TipLinkAddress(const std::string& link);

// Draws tips at random without repetition until every tip has been shown,
// then starts a new round.
class TipDeck {
public:
    TipDeck(std::vector<int> tips, uint32_t seed);
    // The next tip's line number, or 0 when there are no tips at all.
    int Next();
    // Tips left in this round.
    int Remaining() const { return static_cast<int>(left_.size()); }
    int Size() const { return static_cast<int>(tips_.size()); }

private:
    std::vector<int> tips_;
    std::vector<int> left_;
    std::mt19937 random_;
};

// The tip lines of the loaded language file that are not empty.
std::vector<int> LoadedTipLines();

} // namespace mornbell
