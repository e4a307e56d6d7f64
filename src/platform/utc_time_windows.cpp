#include "platform/utc_time.h"

bool UtcCalendarTime(std::time_t moment, std::tm* out) {
  std::tm utc{};
  // The CRT's thread-safe form: it fills the caller's buffer and returns 0 on success.
  if (gmtime_s(&utc, &moment) != 0) return false;
  *out = utc;
  return true;
}
