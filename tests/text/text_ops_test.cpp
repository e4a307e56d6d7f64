/*
 * Table-driven tests of the byte-string operations over GBK text: forward and backward search from
 * a 1-based start, cutting, replacing, splitting into a 1-based array, trimming ASCII and
 * full-width spaces, ASCII case folding, integer parsing and formatting, byte-array helpers,
 * comparison and taking the text between two markers. The helper G turns UTF-8 literals into the
 * GBK bytes the operations see. Each case can then place a double-byte character whose bytes look
 * like ASCII or like part of another character, and check that no match or edit starts on a trail
 * byte. Expected positions are 1-based byte offsets, and -1 means not found.
 */
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <optional>

#include "text/codepage.h"

namespace {

// GBK bytes of a UTF-8 literal.
Text G(const char* utf8) {
  // Converting through Utf8ToAnsi keeps the literals readable while the operations only ever see
  // GBK bytes; a character GBK lacks would arrive as '?'.
  return Utf8ToAnsi(utf8);
}

// One search checked both ways: start is the 1-based position to search from, or nullopt to leave
// it out; forward and reverse hold the expected 1-based result or -1.
struct FindCase {
  const char* name;
  Text text;
  Text needle;
  std::optional<int> start;
  bool ignoreCase;
  int forward;  // FindText
  int reverse;  // FindTextReverse
};

// Worked case "from 4" in "abcabc": the forward search finds the second 'c' at 6, while the
// reverse search looks only left of position 4 and finds the first 'c' at 3. A start of 0 is taken
// as 1 forward but gives -1 in reverse, and a start past the end gives -1 forward but still finds
// 3 in reverse.
TEST(TextOps, FindForwardAndReverse) {
  const FindCase cases[] = {
      {"from 4", "abcabc", "c", 4, false, 6, 3},
      {"from 0 counts as 1", "abcabc", "c", 0, false, 3, -1},
      {"beyond the end", "abc", "c", 9, false, -1, 3},
      {"omitted start", "abcabc", "c", std::nullopt, false, 3, 6},
      {"ignore case", "User-agent: x", "User-Agent:", std::nullopt, true, 1, 1},
      {"exact case", "User-agent: x", "User-Agent:", std::nullopt, false, -1, -1},
      {"needle longer than text", "ab", "abc", std::nullopt, false, -1, -1},
      // 中文 is D6 D0 CE C4; 形 is D0 CE: the bytes occur, the character does not.
      {"never on a second byte", G("中文"), G("形"), std::nullopt, false, -1, -1},
      {"after a pair", G("中a"), "a", std::nullopt, false, 3, 3},
      {"case folds ASCII only", G("中A"), "a", std::nullopt, true, 3, 3},
      {"empty text", "", "a", std::nullopt, false, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(c.text, c.needle, c.start, c.ignoreCase), c.forward) << c.name;
    EXPECT_EQ(FindTextReverse(c.text, c.needle, c.start, c.ignoreCase), c.reverse) << c.name;
  }
}

// The dots of "1.22.333" are at 2 and 5; feeding each result back in as the next start walks
// leftwards 5, 2, -1.
TEST(TextOps, FindTextReverseStepsLeftOnePerCall) {
  const Text t = "1.22.333";
  EXPECT_EQ(FindTextReverse(t, "."), 5);
  EXPECT_EQ(FindTextReverse(t, ".", 5), 2);
  EXPECT_EQ(FindTextReverse(t, ".", 2), -1);
  EXPECT_EQ(FindTextReverse(t, ".", 1), -1);
  // A match must lie wholly before start.
  EXPECT_EQ(FindTextReverse("abab", "ab", 4), 1);
  // Overlapping matches: the rightmost "aa" in "aaa" starts at 2.
  EXPECT_EQ(FindTextReverse("aaa", "aa"), 2);
}

// Counts below one and cuts past the end clip to what exists, with no error; TextMid's position is
// 1-based, so position 0 gives nothing and (3, 9) gives just the third byte.
TEST(TextOps, CutsCountPlainBytes) {
  EXPECT_EQ(TextLeft("abc", -2), "");
  EXPECT_EQ(TextLeft("", 5), "");
  EXPECT_EQ(TextLeft("abc", 2), "ab");
  EXPECT_EQ(TextRight("abc", 5), "abc");
  EXPECT_EQ(TextRight("abc", 1), "c");
  EXPECT_EQ(TextRight("abc", 0), "");
  EXPECT_EQ(TextMid("abc", 3, 9), "c");
  EXPECT_EQ(TextMid("abc", 0, 2), "");
  EXPECT_EQ(TextMid("abc", 4, 1), "");
  EXPECT_EQ(TextMid("abc", 2, -1), "");
  EXPECT_EQ(TextLeft(G("中"), 1), "\xD6");  // a pair may be cut in two
  EXPECT_EQ(TextLength(G("中a")), 3);
}

TEST(TextOps, ReplaceText) {
  struct Case {
    Text text, needle, replacement;
    bool ignoreCase;
    Text expected;
  };
  // Matches are taken left to right without overlap, and inserted text is not searched again: ";;"
  // in "a;;;b" is replaced once, and "aaa" with "a" to "aa" ends at six bytes rather than looping.
  // An empty needle leaves the text alone.
  const Case cases[] = {
      {"a;;;b", ";;", ";", false, "a;;b"},
      {"set-cookie: x", "Set-Cookie", "Set-Cookie", true, "Set-Cookie: x"},
      {"aXbx", "x", "", false, "aXb"},
      {"aXbx", "x", "", true, "ab"},
      {"abc", "", "z", false, "abc"},
      {"", "a", "z", false, ""},
      {"aaa", "a", "aa", false, "aaaaaa"},
      {G("中文"), G("形"), "x", false, G("中文")},
      {G("#引号x#引号"), G("#引号"), "\"", false, "\"x\""},
      {"abcab", "ab", "", false, "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceText(c.text, c.needle, c.replacement, c.ignoreCase), c.expected) << c.text;
  }
  EXPECT_EQ(ReplaceText("xax", "x"), "a");  // an omitted replacement deletes
}

TEST(TextOps, SplitText) {
  struct Case {
    Text text, delimiter;
    TextArray expected;
  };
  // Only one empty piece after a final delimiter is dropped: "a=1;" gives one piece, but "x"
  // followed by three CR LF gives "x" and two empty pieces. Empty text gives an empty array, not
  // one empty piece.
  const Case cases[] = {
      {"", ";", {}},
      {"a=1;", ";", {"a=1"}},
      {"a;;b", ";", {"a", "", "b"}},
      {";a", ";", {"", "a"}},
      {"\r\nx\r\ny", "\r\n", {"", "x", "y"}},
      {"abc", "", {"abc"}},
      {"ab", "abc", {"ab"}},
      // The delimiter is never matched across a character boundary.
      {G("中文"), G("形"), {G("中文")}},
      // A lead byte takes the byte after it, a CR included; the pair after that still splits.
      {"a\xD6\r\nb\r\nc", "\r\n", {"a\xD6\r\nb", "c"}},
      {"\xD6\r\r\n", "\r\n", {"\xD6\r"}},
      {"\x81\x40@@", "@", {"\x81\x40", ""}},
      {"x\r\n\r\n\r\n", "\r\n", {"x", "", ""}},
      {"aXaXa", "aXa", {"", "Xa"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitText(c.text, c.delimiter), c.expected) << c.text;

  // ArrayMember counts from 1, and any index outside 1..count gives empty text.
  const TextArray parts = SplitText("x;y", ";");
  EXPECT_EQ(ArrayCount(parts), 2);
  EXPECT_EQ(ArrayMember(parts, 1), "x");
  EXPECT_EQ(ArrayMember(parts, 2), "y");
  EXPECT_EQ(ArrayMember(parts, 0), "");
  EXPECT_EQ(ArrayMember(parts, 3), "");
}

TEST(TextOps, SpacesAndCase) {
  const Text full = "\xA1\xA1";  // the GBK full-width space
  // Only ASCII spaces and the full-width space are trimmed, and only at the ends; tabs, CR and LF
  // stay.
  EXPECT_EQ(TrimText(" \tx "), "\tx");
  EXPECT_EQ(TrimText(full + "x"), "x");
  EXPECT_EQ(TrimText("x" + full + " " + full), "x");
  EXPECT_EQ(TrimText(" " + full + " "), "");
  EXPECT_EQ(TrimText("\r\nx\r\n"), "\r\nx\r\n");
  // A trailing lone 0xA1 is not half of a full-width space.
  EXPECT_EQ(TrimText("x\xA1"), "x\xA1");
  // 0xA1 0xA1 that is really the second byte of one pair and the first of the next stays.
  EXPECT_EQ(TrimText("\xB0\xA1\xA1\xA2"), "\xB0\xA1\xA1\xA2");
  EXPECT_EQ(RemoveSpaces("a b" + full + "c"), "abc");
  EXPECT_EQ(RemoveSpaces(" "), "");

  // ToLower changes ASCII letters only and skips the byte after a lead byte; a lead byte at the
  // very end is copied as it is.
  EXPECT_EQ(ToLower("AbC-Z"), "abc-z");
  // 0x81 0x41 is one character whose second byte is 'A': it must stay.
  EXPECT_EQ(ToLower("\x81\x41Q"), "\x81\x41q");
  EXPECT_EQ(ToLower("Q\x81"), "q\x81");
}

TEST(TextOps, Numbers) {
  struct Case {
    Text text;
    int value;
  };
  // ToInteger skips leading whitespace, takes an optional sign and stops at the first non-digit;
  // no digits gives 0, and "99999999999" clamps to 2147483647.
  const Case cases[] = {{"8080/", 8080}, {"", 0},   {"x1", 0},  {"  -12x", -12},
                        {"+7", 7},       {"-", 0},  {"007", 7}, {"99999999999", 2147483647},
                        {"\t3", 3},      {"1 2", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ToInteger(c.text), c.value) << c.text;
  EXPECT_EQ(ToText(0), "0");
  EXPECT_EQ(ToText(-45), "-45");
  EXPECT_EQ(ToText(1234), "1234");
}

TEST(TextOps, BytesAndBlanks) {
  // BytesToText stops at the first zero byte, while BytesLength and ConcatBytes count and keep
  // zero bytes.
  EXPECT_EQ(BytesToText(Bytes{0x41, 0x00, 0x42}), "A");
  EXPECT_EQ(BytesToText(Bytes{}), "");
  EXPECT_EQ(TextToBytes("ab"), (Bytes{'a', 'b'}));
  EXPECT_EQ(BlankText(3), "   ");
  EXPECT_EQ(BlankText(0), "");
  EXPECT_EQ(BlankBytes(2), (Bytes{0, 0}));
  // Negative sizes give empty results instead of failing.
  EXPECT_TRUE(BlankBytes(-1).empty());
  EXPECT_EQ(BytesLeft(Bytes{1, 2, 3}, 2), (Bytes{1, 2}));
  EXPECT_EQ(BytesLeft(Bytes{1, 2, 3}, 9), (Bytes{1, 2, 3}));
  EXPECT_TRUE(BytesLeft(Bytes{1}, -1).empty());
  EXPECT_EQ(BytesLength(Bytes{1, 0, 2}), 3);
  EXPECT_EQ(CharFromCode(65), "A");
  EXPECT_EQ(CharFromCode(0), "");
  EXPECT_EQ(CharFromCode(0xB0), "\xB0");
  EXPECT_EQ(Concat(Text("a"), "", "b", Text()), "ab");
  EXPECT_EQ(ConcatBytes(Bytes{1}, Bytes{}, Bytes{2, 0}), (Bytes{1, 2, 0}));
}

TEST(TextOps, Compare) {
  // CompareText returns a signed order; CompareBytes only says whether two byte arrays are equal.
  EXPECT_EQ(CompareText(Text(), ""), 0);
  EXPECT_LT(CompareText("a", "b"), 0);
  EXPECT_GT(CompareText("ab", "a"), 0);
  // Unsigned order: a GBK lead byte sorts after every ASCII byte.
  EXPECT_GT(CompareText("\xB0", "z"), 0);
  EXPECT_TRUE(CompareBytes(Bytes{1, 0}, Bytes{1, 0}));
  EXPECT_FALSE(CompareBytes(Bytes{1}, Bytes{1, 0}));
}

TEST(TextOps, TextBetween) {
  struct Case {
    const char* name;
    Text text, from, to;
    Text expected;
  };
  // The first "to" after the first "from" closes the span; when either marker is missing, the
  // result is empty. The "quote marker" case shows that G("#引号") in the markers stands for a
  // double quote.
  const Case cases[] = {
      {"title", "<title>Book</title>", "<title>", "</title>", "Book"},
      {"first of each", "<t>a</t><t>b</t>", "<t>", "</t>", "a"},
      {"end only before start", "</t>x<t>y", "<t>", "</t>", ""},
      {"no start", "x</t>", "<t>", "</t>", ""},
      {"no end", "<t>x", "<t>", "</t>", ""},
      {"empty between", "<t></t>", "<t>", "</t>", ""},
      {"quote marker", "href=\"/a.html\"", G("href=#引号"), G("#引号"), "/a.html"},
      {"gbk", G("《书名》正文"), G("《"), G("》"), G("书名")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.from, c.to), c.expected) << c.name;
  }
  // The fourth argument is the start; nullopt keeps the default while the fifth turns on
  // case-insensitive markers.
  EXPECT_EQ(TextBetween("<T>a</t>", "<t>", "</T>", std::nullopt, true), "a");
  // Searching from position 2 skips the "<t>" at position 1, so the second element's text is
  // returned.
  EXPECT_EQ(TextBetween("<t>a</t><t>b</t>", "<t>", "</t>", 2), "b");
}

}  // namespace
