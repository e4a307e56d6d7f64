// The calendar time in UTC of a moment, as the operating system's C library breaks it down.
//
// Promises: any thread may call `UtcCalendarTime` at any time (it keeps no shared buffer); it
// never throws.
#pragma once

#include <ctime>

// `moment` broken down into UTC fields in `*out`; false, and `*out` left as it was, when the
// platform cannot represent it.
bool UtcCalendarTime(std::time_t moment, std::tm* out);
