/*
 * Breaks a moment into UTC fields with gmtime_r, which writes into a caller-owned buffer rather
 * than a shared one.
 */
#include "platform/utc_time.h"

bool UtcCalendarTime(std::time_t moment, std::tm* out) {
  std::tm utc{};
  // Converting into a local first leaves *out untouched when the conversion fails.
  if (gmtime_r(&moment, &utc) == nullptr) return false;
  *out = utc;
  return true;
}
