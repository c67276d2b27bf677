#pragma once

#include <string>

typedef struct _icaltimezone icaltimezone;

namespace mornbell::reminders {

// The zone the local wall-clock times are in (TZ, else /etc/localtime), as
// libical knows it; nullptr when it has none of that name (times are then
// written floating).
icaltimezone* LocalIcalZone();

} // namespace mornbell::reminders
