#pragma once

#include <cstdint>
#include <string_view>

namespace mornbell::mail {

// Reads a Date header value of RFC 5322 (and the obsolete forms: two-digit
// years, zone names, missing seconds) as seconds since 1970 UTC. False when
// it is not a date.
bool ParseMailDate(std::string_view text, int64_t& utcSeconds);

} // namespace mornbell::mail
