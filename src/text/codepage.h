// Conversion between code pages and UTF-16, and the edge conversions that carry GBK Text into
// and out of the libraries that work on Unicode (the regex engine, the HTML parser, Qt, file
// names).
//
// Promises:
// - Code pages by their Windows numbers: 0 is this system's ANSI code page, which is 936; 936 is
//   GBK as Windows defines it (the single byte 0x80 is the euro sign); 65001 is UTF-8. Any other
//   number goes to the operating system's converter (platform/code_page.h); one it does not know
//   converts to nothing.
// - A byte sequence that is not valid in its code page decodes to U+FFFD. A character without a
//   form in the target code page is written as "?", one per UTF-16 unit, except the no-break space
//   U+00A0, which is written as an ASCII space wherever text goes into GBK: novel pages indent
//   every paragraph with it.
// - Nothing is reported; the empty input gives the empty result.
// - Safe from any number of threads at once: the GBK tables are built once and only read after.
#pragma once

#include <string>
#include <string_view>

#include "text/text_ops.h"

// Decodes `text` (up to its first zero byte) into little-endian UTF-16 units followed by one
// terminating zero unit.
Bytes TextToUtf16(std::string_view text, int codePage = 65001);
// Encodes UTF-16 units, up to the first zero unit, into `codePage`.
Text Utf16ToText(const Bytes& utf16, int codePage = 0);
// UTF-8 to GBK by way of UTF-16.
Text Utf8ToAnsi(std::string_view text);

// Edge conversions for code that works on Unicode strings.
std::string GbkToUtf8(std::string_view gbk);
// Whether `gbk` comes back byte for byte from GbkToUtf8 followed by Utf8ToAnsi: no zero byte, no
// byte sequence that is not GBK, and every character written in the one form GBK gives it (the
// no-break space has none: it comes back as an ASCII space). Text from Utf8ToAnsi always does.
bool GbkRoundTrips(std::string_view gbk);
// Whether `utf8` comes back byte for byte from Utf8ToAnsi followed by GbkToUtf8: no zero byte, no
// ill-formed sequence, and only characters that GBK can write (the no-break space cannot: it
// goes into GBK as an ASCII space).
bool Utf8RoundTripsThroughGbk(std::string_view utf8);
// The length of the well-formed UTF-8 character at `text[pos]` (pos < size), or 0 where the
// bytes there are not one (a stray or overlong sequence, a surrogate, past U+10FFFF, cut short).
size_t WellFormedUtf8Length(std::string_view text, size_t pos);
std::u16string GbkToUtf16(std::string_view gbk);
Text Utf16ToGbk(std::u16string_view utf16);

// How many bytes code page 936 decodes as the one character that starts at byte `i` of `gbk`
// (`i` below its size): 2 for a lead byte (0x81 to 0xFE) with a byte after it that the code page
// pairs it with, 1 for anything else. Code that cuts GBK for display cuts by this width, so that
// a cut never parts what the decoder reads as one character.
// The text operations step by `CharWidth` (text/text_ops.h) instead. The two differ at one lead
// byte: 0x80, which the code page decodes alone as the euro sign and the text operations take
// together with the byte after it. (Bytes that are no GBK at all, 0xFF and the pairs the code page
// leaves undefined, the decoder also reads one by one.)
size_t GbkCharBytes(std::string_view gbk, size_t i);
