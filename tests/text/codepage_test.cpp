#include "text/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

Bytes Units(std::u16string_view units) {
  Bytes out;
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(CodePage, Utf8ToAnsi) {
  struct Case {
    const char* name;
    Text utf8;
    Text gbk;
  };
  const Case cases[] = {
      {"two characters", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"ascii", "Hello, <b>1</b>\r\n", "Hello, <b>1</b>\r\n"},
      {"empty", "", ""},
      {"emoji between",
       "a\xF0\x9F\x98\x80"
       "b",
       "a??b"},  // one "?" per UTF-16 unit
      {"lone 0xFF", "a\xFF\xE4\xB8\xAD", "a?\xD6\xD0"},
      {"cut sequence", "\xE4\xB8", "?"},
      {"overlong",
       "\xC0\xAF"
       "x",
       "??x"},
      {"surrogate in utf-8", "\xED\xA0\x80", "???"},
      {"no-break space", "\xC2\xA0\xC2\xA0x", "  x"},
      {"euro", "\xE2\x82\xAC", "\x80"},
      {"full-width space", "\xE3\x80\x80", "\xA1\xA1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.gbk) << c.name;
}

TEST(CodePage, Utf16FormEndsWithZeroUnit) {
  const Bytes u = TextToUtf16(
      "\xE4\xB8\xAD"
      "a");
  EXPECT_EQ(u, Units(u"\u4E2Da"));
  EXPECT_EQ(TextToUtf16(""), Units(u""));
  // Decoding stops at the first zero byte.
  EXPECT_EQ(TextToUtf16(std::string_view("a\0b", 3)), Units(u"a"));
  // Encoding stops at the first zero unit.
  Bytes withZero = Units(u"ab");
  withZero.insert(withZero.begin() + 2, {0, 0});
  EXPECT_EQ(Utf16ToText(withZero, 936), "a");
  // Code page 0 is this system's ANSI code page, GBK.
  EXPECT_EQ(Utf16ToText(Units(u"\u4E2D")), "\xD6\xD0");
  EXPECT_EQ(TextToUtf16("\xD6\xD0", 0), Units(u"\u4E2D"));
  EXPECT_EQ(Utf16ToText(Units(u"\u4E2D"), 65001), "\xE4\xB8\xAD");
}

TEST(CodePage, GbkEdges) {
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(GbkToUtf16("\x80"), u"\u20AC");
  // A lead byte at the end, or before a byte that cannot follow it, is not valid GBK.
  EXPECT_EQ(GbkToUtf16("a\xD6"), u"a\uFFFD");
  EXPECT_EQ(GbkToUtf16("\xD6\x20"
                       "b"),
            u"\uFFFD b");
  EXPECT_EQ(Utf16ToGbk(u"\u00A0\u4E2D\U0001F600"), " \xD6\xD0??");
}

// The width the decoder gives each character, against code page 936's table: the euro sign 0x80
// stands alone (where the text operations' CharWidth takes two bytes), and so does every byte that
// is no GBK.
TEST(CodePage, GbkCharBytesIsTheDecodersWidth) {
  struct Case {
    const char* what;
    std::string_view text;
    size_t at;
    size_t bytes;
  };
  const Case cases[] = {
      {"ASCII", "ab", 0, 1},
      {"a double-byte character", "\xD6\xD0", 0, 2},
      {"the lowest lead byte", "\x81\x40", 0, 2},
      {"the last GB2312 character", "\xF7\xFE", 0, 2},
      {"the euro sign", "\x80\xD6\xD0", 0, 1},
      {"after the euro sign", "\x80\xD6\xD0", 1, 2},
      {"0xFF, no GBK byte", "\xFF\x40", 0, 1},
      {"a lead byte at the end", "a\xD6", 1, 1},
      {"a lead byte before a byte it makes no character with", "\xD6\x20", 0, 1},
      {"a lead byte before 0x7F", "\x81\x7F", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbkCharBytes(c.text, c.at), c.bytes) << c.what;
    // What the decoder makes of the character alone agrees: one unit, not a replacement, for
    // every two-byte width.
    if (c.bytes == 2) {
      EXPECT_EQ(GbkToUtf16(c.text.substr(c.at, 2)).size(), 1u) << c.what;
    }
  }
}

TEST(CodePage, OtherCodePagesGoThroughIconv) {
  EXPECT_EQ(TextToUtf16("\xE9", 1252), Units(u"\u00E9"));
  EXPECT_EQ(Utf16ToText(Units(u"\u00E9x"), 1252), "\xE9x");
}

// Every double-byte code that code page 936 defines decodes to one UTF-16 unit and encodes back to
// the same two bytes.
TEST(CodePage, EveryDoubleByteCodeRoundTrips) {
  int defined = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const Text code = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string units = GbkToUtf16(code);
      // An undefined code decodes to U+FFFD for its lead byte, then its trail byte on its own.
      if (units[0] == 0xFFFD) continue;
      ASSERT_EQ(units.size(), 1u) << std::hex << lead << " " << trail;
      ++defined;
      EXPECT_EQ(Utf16ToGbk(units), code) << std::hex << lead << " " << trail;
    }
  }
  // Windows' table defines 21791 double-byte codes.
  EXPECT_EQ(defined, 21791);
}

// Inputs for the edge conversions' copy-ASCII-whole paths: every piece at the edge of an ASCII
// run, a cut sequence at the very end, and GBK double-byte characters whose trail byte is ASCII.
std::vector<Text> TrickyInputs() {
  std::vector<Text> inputs = {
      "",
      "plain ascii, longer than one word of eight bytes\r\n",
      "\xE4\xB8\xAD",
      "1234567\xE4\xB8\xAD",               // the first non-ASCII byte is the eighth
      "12345678\xE4\xB8\xAD",              // and the ninth
      "abc\xE4\xB8",                       // a cut UTF-8 sequence at the end
      "abc\xD6",                           // a lead byte at the end
      "\xD6\x0D\x0A",                      // a lead byte before CR LF
      "\x81\x40\x81\x7E\xFE\x40\x81\x7F",  // trail bytes in the ASCII range, and 0x7F (none)
      "\x80\xFF\xA2\xE3",                  // euro, 0xFF, and a second code for the euro sign
      "\xC2\xA0\xA1\xA1",                  // a no-break space, a full-width space
      "\xF0\x9F\x98\x80\xED\xA0\x80\xC0\xAF\xEF\xBF\xBD",  // beyond the BMP, a surrogate, overlong
      std::string("a\0b\xE4\xB8\xAD", 6),                  // a zero byte
  };
  // Random mixtures of such pieces.
  const std::string_view pieces[] = {
      "a",        "<p>",      "\r\n", "\n",
      "\r",       " ",        "\t",   "\xE4\xB8\xAD",
      "\xD6\xD0", "\x81\x40", "\x80", "\xFF",
      "\xC2\xA0", "\xE4",     "\xB8", "\xF0\x9F\x98\x80",
      "\xA1\xA1", "12345678", "\xA3", "\x81\x7E",
      "\xED\xA0", "\xC0",     "\x7F", std::string_view("\0", 1),
  };
  std::mt19937 random(7);
  for (int n = 0; n < 3000; ++n) {
    Text input;
    const int count = static_cast<int>(random() % 40);
    for (int k = 0; k < count; ++k)
      input += pieces[random() % std::size(pieces)];
    inputs.push_back(input);
  }
  return inputs;
}

std::string_view UpToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Utf8ToAnsi and GbkToUtf8 write what the general routines write through UTF-16.
TEST(CodePage, EdgeConversionsAgreeWithTheGeneralRoutines) {
  for (const Text& input : TrickyInputs()) {
    EXPECT_EQ(Utf8ToAnsi(input), Utf16ToText(TextToUtf16(input), 936)) << input;
    // The general routines stop at a zero byte; GbkToUtf8 carries it through.
    EXPECT_EQ(UpToZero(GbkToUtf8(input)), Utf16ToText(TextToUtf16(input, 936), 65001)) << input;
  }
}

TEST(CodePage, GbkRoundTripsTellsWhichTextComesBack) {
  std::vector<Text> inputs = TrickyInputs();
  for (int lead = 0x81; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail)
      inputs.push_back({static_cast<char>(lead), static_cast<char>(trail), 'x'});
  }
  int roundTrips = 0;
  for (const Text& input : inputs) {
    const bool comesBack = Utf8ToAnsi(GbkToUtf8(input)) == input;
    EXPECT_EQ(GbkRoundTrips(input), comesBack) << input;
    roundTrips += comesBack ? 1 : 0;
    // What Utf8ToAnsi writes always comes back.
    EXPECT_TRUE(GbkRoundTrips(Utf8ToAnsi(input))) << input;
  }
  EXPECT_GT(roundTrips, 21000);
}

TEST(CodePage, Utf8RoundTripsThroughGbkTellsWhichTextComesBack) {
  std::vector<Text> inputs = TrickyInputs();
  // Every BMP character between two letters, surrogates (ill-formed in UTF-8) included.
  for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
    Text input = "a";
    if (cp < 0x80) {
      input += static_cast<char>(cp);
    } else if (cp < 0x800) {
      input += static_cast<char>(0xC0 | (cp >> 6));
      input += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      input += static_cast<char>(0xE0 | (cp >> 12));
      input += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      input += static_cast<char>(0x80 | (cp & 0x3F));
    }
    inputs.push_back(input + "b");
  }
  int roundTrips = 0;
  for (const Text& input : inputs) {
    const bool comesBack = GbkToUtf8(Utf8ToAnsi(input)) == input;
    EXPECT_EQ(Utf8RoundTripsThroughGbk(input), comesBack) << input;
    roundTrips += comesBack ? 1 : 0;
    // What GbkToUtf8 writes from GBK that Utf8ToAnsi wrote always comes back.
    EXPECT_TRUE(Utf8RoundTripsThroughGbk(GbkToUtf8(Utf8ToAnsi(input)))) << input;
  }
  // The ASCII letters and GBK's 21 000-odd characters.
  EXPECT_GT(roundTrips, 21000);
}

TEST(CodePage, ConcurrentConversionsAgree) {
  const Text utf8 = "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 chapter \xC2\xA0\xC2\xA0 end";
  // Written out, so that the threads race to be the first conversion of the process.
  const Text expected = "\xB5\xDA\xD2\xBB\xD5\xC2 chapter    end";
  const Text utf8WithSpace = "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 chapter    end";
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (Utf8ToAnsi(utf8) != expected || GbkToUtf8(expected) != utf8WithSpace) {
          ++mismatches;
        }
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
