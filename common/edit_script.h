#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace mornbell {

// One step of turning an old list into a new one.
struct EditStep {
    enum Kind { Keep, Remove, Insert } kind;
    size_t oldIndex = 0; // Keep, Remove
    size_t newIndex = 0; // Keep, Insert
    bool operator==(const EditStep&) const = default;
};

// The shortest way from a list of oldCount items to one of newCount items,
// in order, where same(i, j) tells whether old item i equals new item j;
// nothing when it takes more than maxEdits removals and insertions (the
// work grows with their number, not with the lists' length).
std::optional<std::vector<EditStep>>
ShortestEditScript(size_t oldCount, size_t newCount,
                   const std::function<bool(size_t, size_t)>& same, size_t maxEdits);

} // namespace mornbell
