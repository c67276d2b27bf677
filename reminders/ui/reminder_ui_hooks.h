#pragma once

#include <functional>

class QWidget;

namespace mornbell {

// The assistant characters' part in announcing due reminders; empty until
// the characters are built. With the popup: announce beside its window.
inline std::function<void(QWidget* popup)> g_announceReminderWindow;
// Without the popup: announce while reminders are due.
inline std::function<void()> g_announceReminders;

} // namespace mornbell
