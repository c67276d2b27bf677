#pragma once

#include "notify/balloon_request.h"
#include "platform/desktop_notifier.h"

#include <QImage>

namespace mornbell::notify {

// The size of a mail account's picture in a desktop notification.
inline constexpr int kNoticeIconSize = 64;

// A mail account's picture: the mail icon on a rounded square in the
// account's background colour, its unread count below in its text colour.
QImage AccountNoticeImage(const BalloonOrigin& origin);

// The same as the notification service takes it.
platform::NoticeImage AccountNoticeIcon(const BalloonOrigin& origin);

} // namespace mornbell::notify
