/*
 * Converts between a Windows code page and UTF-16 with the Win32 conversion calls, and builds a
 * table of the character behind every double-byte code. Each function first checks with GetCPInfo
 * that the code page is known; the two converters append to the caller's string.
 */
#include <windows.h>

#include "platform/code_page.h"

std::vector<char16_t> DoubleByteCodes(int codePage) {
  CPINFO info;
  if (!GetCPInfo(static_cast<UINT>(codePage), &info)) return {};
  // There are 126 lead bytes (0x81 to 0xFE) and 256 trail bytes, and a code with no single UTF-16
  // unit stays 0; lead 0x82, trail 0x40 lands at (0x82 - 0x81) * 256 + 0x40 = 320.
  std::vector<char16_t> codes(126 * 256, 0);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      wchar_t out[4];
      // Strict: an undefined code fails instead of turning into the default character.
      const int n =
          MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, pair, 2, out, 4);
      // A pair that yields two units, such as two single-byte characters or a surrogate pair, is
      // left at 0.
      if (n == 1) codes[(lead - 0x81) * 256 + trail] = static_cast<char16_t>(out[0]);
    }
  }
  return codes;
}

bool DecodeCodePage(int codePage, std::string_view in, std::u16string& out) {
  CPINFO info;
  if (!GetCPInfo(static_cast<UINT>(codePage), &info)) return false;
  if (in.empty()) return true;
  const int n = MultiByteToWideChar(static_cast<UINT>(codePage), 0, in.data(),
                                    static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return true;
  // The first call, with no buffer, only measures; whatever `out` already holds is kept and the
  // new units follow it.
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n));
  MultiByteToWideChar(static_cast<UINT>(codePage), 0, in.data(), static_cast<int>(in.size()),
                      reinterpret_cast<wchar_t*>(out.data() + at), n);
  return true;
}

bool EncodeCodePage(int codePage, std::u16string_view in, std::string& out) {
  CPINFO info;
  if (!GetCPInfo(static_cast<UINT>(codePage), &info)) return false;
  if (in.empty()) return true;
  const auto* units = reinterpret_cast<const wchar_t*>(in.data());
  // Characters the code page lacks become '?' in both the measuring call and the writing call, so
  // the two lengths agree.
  const int n = WideCharToMultiByte(static_cast<UINT>(codePage), 0, units,
                                    static_cast<int>(in.size()), nullptr, 0, "?", nullptr);
  if (n <= 0) return true;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n));
  WideCharToMultiByte(static_cast<UINT>(codePage), 0, units, static_cast<int>(in.size()),
                      out.data() + at, n, "?", nullptr);
  return true;
}
