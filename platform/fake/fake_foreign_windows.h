/*
 * Simulates a desktop in memory, for tests that open and close windows while other code lists
 * them. The test changes the window list with Open(), Retitle() and Remove(), and the code under
 * test sees it through the ForeignWindows methods. Both sides take the same mutex, and List() and
 * CloseRequests() return copies, so a caller never holds a reference into guarded data. Views
 * forward to one such desktop and so share its windows, counters and key state.
 */
#pragma once

#include "platform/foreign_windows.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace mornbell::platform {

// A desktop of windows that a test opens, retitles and closes; a close
// request removes the window unless the test makes it linger.
class FakeForeignWindows : public ForeignWindows {
public:
    uint32_t Open(ForeignWindow w) {
        std::lock_guard lock(mutex_);
        // Id 0 asks for a fresh one.
        if (w.id == 0) {
            w.id = ++lastId_;
        }
        // Keeps later automatic ids above the ones a test chose: after a window opened with id 7,
        // the next id 0 becomes 8.
        lastId_ = std::max(lastId_, w.id);
        windows_.push_back(w);
        return w.id;
    }
    void Remove(uint32_t id) {
        std::lock_guard lock(mutex_);
        // Takes the window away even if it lingers, and records no close request.
        std::erase_if(windows_, [&](const ForeignWindow& w) { return w.id == id; });
    }
    void Retitle(uint32_t id, const std::string& title) {
        std::lock_guard lock(mutex_);
        for (ForeignWindow& w : windows_) {
            if (w.id == id) {
                w.title = title;
            }
        }
    }
    // The window stays after a close request (it asks about its tabs).
    void Linger(uint32_t id) {
        std::lock_guard lock(mutex_);
        // Marks the id, not the window, so it may be called before the window opens and stays in
        // force after it is removed.
        lingering_.insert(id);
    }
    void Hold(bool held, HoldKey key = HoldKey::Shift) {
        std::lock_guard lock(mutex_);
        // Only one key is remembered: after Hold(true, HoldKey::Ctrl), Shift no longer counts as
        // held.
        held_ = held;
        key_ = key;
    }
    void Lose() {
        std::lock_guard lock(mutex_);
        connected_ = false;
        // Keeps the interface's rule that the lists are empty once the connection is gone.
        windows_.clear();
    }
    void SetClassUnderPointer(std::string c) {
        std::lock_guard lock(mutex_);
        underPointer_ = std::move(c);
    }
    std::vector<uint32_t> CloseRequests() {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    int Lists() {
        std::lock_guard lock(mutex_);
        return lists_;
    }
    int Rests() {
        std::lock_guard lock(mutex_);
        return rests_;
    }
    void Rest() override {
        std::lock_guard lock(mutex_);
        ++rests_;
    }

    bool Connected() override {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    std::vector<ForeignWindow> List() override {
        std::lock_guard lock(mutex_);
        ++lists_;
        return windows_;
    }
    bool Exists(uint32_t id) override {
        std::lock_guard lock(mutex_);
        return std::any_of(windows_.begin(), windows_.end(),
                           [&](const ForeignWindow& w) { return w.id == id; });
    }
    bool Close(uint32_t id) override {
        std::lock_guard lock(mutex_);
        // Recorded before the outcome is known, so requests to lingering or unknown windows show
        // up in CloseRequests() too.
        closes_.push_back(id);
        if (!lingering_.contains(id)) {
            std::erase_if(windows_, [&](const ForeignWindow& w) { return w.id == id; });
        }
        // Says the request was made, not that the window went; Exists() tells that.
        return true;
    }
    bool KeyHeld(HoldKey key) override {
        std::lock_guard lock(mutex_);
        return held_ && key == key_;
    }
    std::string ClassUnderPointer() override {
        std::lock_guard lock(mutex_);
        return underPointer_;
    }

private:
    std::mutex mutex_;
    std::vector<ForeignWindow> windows_;
    std::set<uint32_t> lingering_;
    std::vector<uint32_t> closes_;
    uint32_t lastId_ = 0;
    int lists_ = 0;
    int rests_ = 0;
    bool held_ = false;
    HoldKey key_ = HoldKey::Shift;
    bool connected_ = true;
    std::string underPointer_;
};

// One more connection to the same fake desktop.
class FakeForeignWindowsView : public ForeignWindows {
public:
    explicit FakeForeignWindowsView(FakeForeignWindows& desktop) : desktop_(desktop) {}
    bool Connected() override { return desktop_.Connected(); }
    std::vector<ForeignWindow> List() override { return desktop_.List(); }
    void Rest() override { desktop_.Rest(); }
    bool Exists(uint32_t id) override { return desktop_.Exists(id); }
    bool Close(uint32_t id) override { return desktop_.Close(id); }
    bool KeyHeld(HoldKey key) override { return desktop_.KeyHeld(key); }
    std::string ClassUnderPointer() override { return desktop_.ClassUnderPointer(); }

private:
    // Not owned: the desktop must outlive each view of it.
    FakeForeignWindows& desktop_;
};

} // namespace mornbell::platform
