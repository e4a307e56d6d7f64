// Code-page conversion on arbitrary bytes: no crash, GBK that came out of a conversion goes
// through the Unicode edge and back unchanged, the one-pass edge conversions write what the
// general routines write through UTF-16, and the round-trip checks tell which text comes back.
#include <cstdlib>

#include "text/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Text gbk = Utf8ToAnsi(input);
  if (gbk.find('\0') != Text::npos) std::abort();
  if (Utf8ToAnsi(GbkToUtf8(gbk)) != gbk) std::abort();
  if (Utf16ToGbk(GbkToUtf16(gbk)) != gbk) std::abort();
  if (gbk != Utf16ToText(TextToUtf16(input), 936)) std::abort();
  const std::string utf8 = GbkToUtf8(input);
  // The general routines stop at the first zero byte; GbkToUtf8 carries it through.
  if (utf8.substr(0, utf8.find('\0')) != Utf16ToText(TextToUtf16(input, 936), 65001)) std::abort();
  if (GbkRoundTrips(input) != (Utf8ToAnsi(utf8) == input)) std::abort();
  if (!GbkRoundTrips(gbk)) std::abort();
  if (Utf8RoundTripsThroughGbk(input) != (GbkToUtf8(gbk) == input)) std::abort();
  if (!Utf8RoundTripsThroughGbk(GbkToUtf8(gbk))) std::abort();
  return 0;
}
