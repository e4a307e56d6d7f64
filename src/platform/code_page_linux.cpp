/*
 * Implements the platform code-page converters with iconv, naming each Windows code page
 * "CP<number>" and using little-endian UTF-16 bytes as the in-between form. DecodeCodePage and
 * EncodeCodePage both go through IconvConvert, which opens a descriptor per call and writes a
 * replacement for each sequence it cannot convert. DoubleByteCodes instead decodes every lead and
 * trail byte pair on its own.
 */
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/code_page.h"

namespace {

// The C library's converters know Windows code pages as "CP<number>".
std::string IconvName(int codePage) {
  return "CP" + std::to_string(codePage);
}

// A descriptor per call: nothing is shared between threads.
bool IconvConvert(const char* to, const char* from, std::string_view in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    // E2BIG only means the buffer filled; it was just appended and the loop goes on, so only real
    // conversion errors are skipped.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An unconvertible or cut sequence: skip one byte (or one UTF-16 unit) and go on.
      const size_t skip = std::string_view(from) == "UTF-16LE" ? 2 : 1;
      if (std::string_view(to) == "UTF-16LE") {
        // The bytes FD FF are U+FFFD in little-endian order.
        out.append("\xFD\xFF", 2);
      } else {
        out.push_back('?');
      }
      // The min keeps a cut sequence at the end of the input from stepping past the end.
      const size_t n = std::min(skip, inLeft);
      inPtr += n;
      inLeft -= n;
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

std::vector<char16_t> DoubleByteCodes(int codePage) {
  iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // 126 lead bytes (0x81-0xFE) times 256 trails; lead 0x82, trail 0x40 lands at 1 * 256 + 0x40 =
  // 320.
  std::vector<char16_t> codes(126 * 256, 0);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8];
      char* inPtr = pair;
      size_t inLeft = 2;
      char* outPtr = out;
      size_t outLeft = sizeof out;
      // Resets the shift state, so each pair decodes as if it stood alone.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) continue;
      // Only a code that gives exactly one UTF-16 unit is kept; other entries stay 0.
      if (sizeof out - outLeft != 2) continue;
      codes[(lead - 0x81) * 256 + trail] = static_cast<char16_t>(
          static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    }
  }
  iconv_close(cd);
  return codes;
}

bool DecodeCodePage(int codePage, std::string_view in, std::u16string& out) {
  std::string raw;
  if (!IconvConvert("UTF-16LE", IconvName(codePage).c_str(), in, raw)) return false;
  // Packs each byte pair, low byte first, into one UTF-16 unit.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                        (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  return true;
}

bool EncodeCodePage(int codePage, std::u16string_view in, std::string& out) {
  std::string raw;
  raw.reserve(in.size() * 2);
  for (const char16_t unit : in) {
    raw.push_back(static_cast<char>(unit & 0xFF));
    raw.push_back(static_cast<char>(unit >> 8));
  }
  return IconvConvert(IconvName(codePage).c_str(), "UTF-16LE", raw, out);
}
