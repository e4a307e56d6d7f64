#include "text/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/code_page.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::string_view UpToZero(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::u16string_view UpToZeroUnit(std::u16string_view units) {
  const size_t zero = units.find(u'\0');
  return zero == std::u16string_view::npos ? units : units.substr(0, zero);
}

// --- GBK (code page 936) -------------------------------------------------------------------

// Both directions as flat tables, built once from the platform's CP936 converter.
struct GbkTables {
  // Double-byte codes: index (lead - 0x81) * 256 + trail; 0 where the code is undefined.
  std::vector<char16_t> decode = std::vector<char16_t>(126 * 256, 0);
  // UTF-16 unit to GBK: a single byte below 0x100, a double-byte code above; 0 where none.
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(65536, 0);
};

const GbkTables& Gbk() {
  static const GbkTables tables = [] {
    GbkTables t;
    const std::vector<char16_t> codes = DoubleByteCodes(936);
    for (unsigned code = 1; code < 0x80; ++code)
      t.encode[code] = static_cast<std::uint16_t>(code);
    for (unsigned lead = 0x81; !codes.empty() && lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const char16_t unit = codes[(lead - 0x81) * 256 + trail];
        if (unit == 0 || unit == kReplacement) continue;
        // Windows' own converter maps the user-defined areas into the private use area; the
        // code page's published table (21791 codes) leaves them undefined, as the C library does.
        if (unit >= 0xE000 && unit <= 0xF8FF) continue;
        t.decode[(lead - 0x81) * 256 + trail] = unit;
        if (t.encode[unit] == 0) t.encode[unit] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
    // Windows' code page 936 has the euro sign as the single byte 0x80.
    t.encode[0x20AC] = 0x80;
    return t;
  }();
  return tables;
}

// Decodes the character that starts at in[i] and returns where the next one starts.
inline size_t NextGbk(const GbkTables& t, std::string_view in, size_t i, char16_t* unit) {
  const unsigned char b = static_cast<unsigned char>(in[i]);
  if (b < 0x80) {
    *unit = b;
    return i + 1;
  }
  if (b == 0x80) {
    *unit = 0x20AC;
    return i + 1;
  }
  if (b == 0xFF || i + 1 >= in.size()) {
    *unit = kReplacement;
    return i + 1;
  }
  const char16_t decoded = t.decode[(b - 0x81) * 256 + static_cast<unsigned char>(in[i + 1])];
  if (decoded == 0) {
    // A lead byte without a valid trail byte: the trail is read again on its own.
    *unit = kReplacement;
    return i + 1;
  }
  *unit = decoded;
  return i + 2;
}

}  // namespace

size_t GbkCharBytes(std::string_view gbk, size_t i) {
  char16_t unit;
  return NextGbk(Gbk(), gbk, i, &unit) - i;
}

namespace {

void DecodeGbk(std::string_view in, std::u16string& out) {
  const GbkTables& t = Gbk();
  char16_t unit;
  for (size_t i = 0; i < in.size();) {
    i = NextGbk(t, in, i, &unit);
    out.push_back(unit);
  }
}

void EncodeGbkUnit(const GbkTables& t, char16_t unit, std::string& out) {
  if (unit == 0xA0) {
    out.push_back(' ');
    return;
  }
  const std::uint16_t code = t.encode[unit];
  if (code == 0) {
    out.push_back('?');
  } else if (code < 0x100) {
    out.push_back(static_cast<char>(code));
  } else {
    const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    out.append(pair, 2);
  }
}

void EncodeGbk(std::u16string_view in, std::string& out) {
  const GbkTables& t = Gbk();
  for (const char16_t unit : in)
    EncodeGbkUnit(t, unit, out);
}

// --- UTF-8 -----------------------------------------------------------------------------------

// Decodes the character that starts at in[i] and returns where the next one starts. Writes one
// unit, or two for a character beyond the BMP; a maximal ill-formed subsequence gives one U+FFFD.
size_t NextUtf8(std::string_view in, size_t i, char16_t* units, int* count) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char b = byte(i);
  *count = 1;
  if (b < 0x80) {
    units[0] = b;
    return i + 1;
  }
  size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    units[0] = kReplacement;
    return i + 1;
  }
  size_t j = 1;
  for (; j <= need; ++j) {
    if (i + j >= in.size()) break;
    const unsigned char c = byte(i + j);
    if (j == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (j <= need) {
    units[0] = kReplacement;
    return i + j;
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    *count = 2;
  } else {
    units[0] = static_cast<char16_t>(cp);
  }
  return i + need + 1;
}

// Decodes UTF-8; every maximal ill-formed subsequence becomes one U+FFFD.
void DecodeUtf8(std::string_view in, std::u16string& out) {
  char16_t units[2];
  int count = 0;
  for (size_t i = 0; i < in.size();) {
    i = NextUtf8(in, i, units, &count);
    out.append(units, static_cast<size_t>(count));
  }
}

// The end of the run of ASCII bytes that starts at `i`. Pages are mostly markup, so the bytes
// are tested eight at a time.
inline size_t AsciiRunEnd(std::string_view in, size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= in.size()) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + i, 8);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80)
    ++i;
  return i;
}

void EncodeUtf8(std::u16string_view in, std::string& out) {
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

// --- Any other code page, through the platform's converters ---------------------------------

int Normalise(int codePage) {
  return codePage == 0 ? 936 : codePage;
}

void Decode(std::string_view in, int codePage, std::u16string& out) {
  switch (Normalise(codePage)) {
    case 936:
      DecodeGbk(in, out);
      return;
    case 65001:
      DecodeUtf8(in, out);
      return;
    default:
      DecodeCodePage(codePage, in, out);
  }
}

void Encode(std::u16string_view in, int codePage, std::string& out) {
  switch (Normalise(codePage)) {
    case 936:
      EncodeGbk(in, out);
      return;
    case 65001:
      EncodeUtf8(in, out);
      return;
    default:
      EncodeCodePage(codePage, in, out);
  }
}

}  // namespace

Bytes TextToUtf16(std::string_view text, int codePage) {
  std::u16string units;
  Decode(UpToZero(text), codePage, units);
  Bytes out;
  out.reserve(units.size() * 2 + 2);
  for (const char16_t unit : units) {
    if (unit == 0) break;
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

Text Utf16ToText(const Bytes& utf16, int codePage) {
  std::u16string units;
  units.reserve(utf16.size() / 2);
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(utf16[i] | (utf16[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  Text out;
  out.reserve(units.size() * 2);
  Encode(units, codePage, out);
  return Text(UpToZero(out));
}

namespace {

// Walks UTF-8 as the edge conversions read it: `ascii(from, to)` for each run of ASCII bytes and
// `unit(u)` for each UTF-16 unit of the other characters, U+FFFD for each maximal ill-formed
// subsequence. Stops early when `unit` returns false.
template <class AsciiRun, class Unit>
void WalkUtf8(std::string_view text, AsciiRun ascii, Unit unit) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  char16_t units[2];
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t asciiEnd = AsciiRunEnd(text, i);
    if (asciiEnd > i) ascii(i, asciiEnd);
    i = asciiEnd;
    while (i < text.size() && byte(i) >= 0x80) {
      // Three bytes whose second byte may be any continuation byte: most Chinese characters.
      const unsigned char b = byte(i);
      if (b >= 0xE1 && b != 0xED && b <= 0xEF && i + 2 < text.size() &&
          (byte(i + 1) & 0xC0) == 0x80 && (byte(i + 2) & 0xC0) == 0x80) {
        if (!unit(static_cast<char16_t>((b & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 |
                                        (byte(i + 2) & 0x3F)))) {
          return;
        }
        i += 3;
        continue;
      }
      i = NextUtf8(text, i, units, &count);
      for (int k = 0; k < count; ++k) {
        if (!unit(units[k])) return;
      }
    }
  }
}

}  // namespace

// The edge conversions below go character by character, without the UTF-16 buffer of the
// general routines, and copy runs of ASCII whole; what they write is what the general routines
// write through UTF-16 (a test compares the two).
Text Utf8ToAnsi(std::string_view text) {
  text = UpToZero(text);
  const GbkTables& t = Gbk();
  // No character takes more bytes in GBK than in UTF-8, so the result fits the input's size.
  Text out(text.size(), '\0');
  char* const first = out.data();
  char* o = first;
  WalkUtf8(
      text,
      [&](size_t from, size_t to) {
        std::memcpy(o, text.data() + from, to - from);
        o += to - from;
      },
      [&](char16_t unit) {
        const std::uint16_t code = unit == 0xA0 ? ' ' : t.encode[unit];
        if (code == 0) {
          *o++ = '?';
        } else if (code < 0x100) {
          *o++ = static_cast<char>(code);
        } else {
          *o++ = static_cast<char>(code >> 8);
          *o++ = static_cast<char>(code & 0xFF);
        }
        return true;
      });
  out.resize(static_cast<size_t>(o - first));
  return out;
}

bool Utf8RoundTripsThroughGbk(std::string_view utf8) {
  const GbkTables& t = Gbk();
  bool exact = true;
  WalkUtf8(
      utf8,
      [&](size_t from, size_t to) {
        // Utf8ToAnsi stops at a zero byte.
        if (std::memchr(utf8.data() + from, 0, to - from) != nullptr) exact = false;
      },
      [&](char16_t unit) {
        // A character with a GBK form comes back as itself; U+FFFD, the halves of a character
        // beyond the BMP and the no-break space (written as an ASCII space) do not.
        exact = exact && unit != 0xA0 && t.encode[unit] != 0;
        return exact;
      });
  return exact;
}

std::string GbkToUtf8(std::string_view gbk) {
  const GbkTables& t = Gbk();
  // Exact for Chinese text, which dominates; only single bytes that are not ASCII (three bytes
  // each in UTF-8) make it grow.
  std::string out(gbk.size() + gbk.size() / 2, '\0');
  size_t o = 0;
  const auto room = [&](size_t bytes) {
    if (o + bytes > out.size()) out.resize(std::max(out.size() * 2, o + bytes));
  };
  char16_t unit;
  for (size_t i = 0; i < gbk.size();) {
    const size_t asciiEnd = AsciiRunEnd(gbk, i);
    room(asciiEnd - i);
    std::memcpy(out.data() + o, gbk.data() + i, asciiEnd - i);
    o += asciiEnd - i;
    i = asciiEnd;
    while (i < gbk.size() && static_cast<unsigned char>(gbk[i]) >= 0x80) {
      i = NextGbk(t, gbk, i, &unit);
      room(3);
      const char32_t cp = unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit;
      if (cp < 0x80) {
        out[o++] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        out[o++] = static_cast<char>(0xC0 | (cp >> 6));
        out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out[o++] = static_cast<char>(0xE0 | (cp >> 12));
        out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
  }
  out.resize(o);
  return out;
}

bool GbkRoundTrips(std::string_view gbk) {
  const GbkTables& t = Gbk();
  char16_t unit;
  for (size_t i = 0; i < gbk.size();) {
    const size_t asciiEnd = AsciiRunEnd(gbk, i);
    // Utf8ToAnsi stops at a zero byte.
    if (std::memchr(gbk.data() + i, 0, asciiEnd - i) != nullptr) return false;
    i = asciiEnd;
    while (i < gbk.size() && static_cast<unsigned char>(gbk[i]) >= 0x80) {
      const size_t next = NextGbk(t, gbk, i, &unit);
      // U+FFFD has no GBK form, and the no-break space goes back as an ASCII space.
      if (unit == kReplacement || unit == 0xA0) return false;
      const std::uint16_t code = t.encode[unit];
      const std::uint16_t read =
          next - i == 1 ? static_cast<unsigned char>(gbk[i])
                        : static_cast<std::uint16_t>(static_cast<unsigned char>(gbk[i]) << 8 |
                                                     static_cast<unsigned char>(gbk[i + 1]));
      if (code != read) return false;
      i = next;
    }
  }
  return true;
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string units;
  units.reserve(gbk.size());
  DecodeGbk(gbk, units);
  return units;
}

Text Utf16ToGbk(std::u16string_view utf16) {
  Text out;
  out.reserve(utf16.size() * 2);
  EncodeGbk(UpToZeroUnit(utf16), out);
  return out;
}

size_t WellFormedUtf8Length(std::string_view text, size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length;
  std::uint32_t least;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  std::uint32_t code = lead & (0x3F >> (length - 1));
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[pos + k]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}
