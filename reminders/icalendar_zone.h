#pragma once

#include <string>

typedef struct _icaltimezone icaltimezone;

namespace mornbell::reminders {

// The zone the local wall-clock times are in (TZ, else /etc/localtime), as
// libical knows it; nullptr when it has none of that name (times are then
// written floating). The first call also sets libical up for input from
// outside; every use of libical calls it first.
icaltimezone* LocalIcalZone();

} // namespace mornbell::reminders
