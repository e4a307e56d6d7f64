#include "extract/chapter_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extract/html_to_text.h"
#include "extract/regex_object.h"
#include "text/codepage.h"

namespace {

Text G(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

TEST(ChapterCleanupTest, TablesHoldTheSiteWordsInGbk) {
  const char* words[] = {"登录",         "看过",     "Duang",    "书架 ",        "消息",
                         "写书",         "充值",     "首页",     "Norvel小说网", "全屏阅读",
                         "发表评论",     "返回目录", "添加书签", "上一章",       "下一章",
                         "选择背景颜色", "选择字号"};
  ASSERT_EQ(std::size(words), navigationWords.size());
  for (size_t i = 0; i < navigationWords.size(); ++i)
    EXPECT_EQ(navigationWords[i], G(words[i]));
  EXPECT_EQ(chapterStartMarker, G("本书首发"));
}

TEST(ChapterCleanupTest, StripBlankLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"\r\n", ""},
      {"a\r\n\r\n", "a\r\n"},
      {"\r\n\r\na", "\r\na"},
      {"a\r\n  b", "a\r\n  b"},
      {"\r\n第一章\r\n\r\n  \r\n正文\r\n", "第一章\r\n正文"},
      {"a\r\n\t \r\n\r\n\r\nb\r\n\r\nc", "a\r\nb\r\nc"},
      {"a\n\nb", "a\n\nb"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(GbkToUtf8(StripBlankLines(G(input))), expected) << input;
  }
}

// StripBlankLines as its rule words it: one CR LF off each end, then a RegexObject with the
// pattern "\n\s*\r" and its default options, every match replaced by empty Text.
Text StripBlankLinesByRule(std::string_view text) {
  Text stripped(text);
  if (TextLeft(stripped, 2) == "\r\n") stripped = TextRight(stripped, TextLength(stripped) - 2);
  if (TextRight(stripped, 2) == "\r\n") stripped = TextLeft(stripped, TextLength(stripped) - 2);
  RegexObject blankLines;
  blankLines.Create("\\n\\s*\\r", stripped);
  return blankLines.Replace(Text());
}

// Text that comes back whole from Unicode is stripped over its bytes, other text through the
// characters; both must give what the rule gives. The pieces put GBK characters whose bytes look
// like ASCII, white space or a line break next to real line breaks.
TEST(ChapterCleanupTest, StripBlankLinesFollowsItsRuleOnAnyText) {
  std::vector<Text> inputs = {
      "\r\n\x81\x40\r\n \r\n\x81\x7E\r\n",  // trail bytes '@' and '~'
      "\x81\x5C\n\r\x81\x5C",               // trail byte '\'
      "a\n\x0B\x0C\t \rb",                  // vertical tab and form feed are white space
      "a\r\r\n\n\rb\n",                     // CR without LF, LF without CR
      "\xA1\xA1\r\n\xA1\xA1\r\nx",          // full-width spaces are not white space here
      "\x81\x85\n\r\xA0\x85\n\xA0\xA0\r",   // bytes 0x85 and 0xA0 inside characters
      "\xD6\r\n\r\nx",                      // a lead byte before a line break: not GBK
      "\x80\r\n\r\n\xFF\r\n\r\n",           // the euro byte, and 0xFF
      "\xA2\xE3\r\n \r\n",                  // a second code for the euro sign
      "\n\n\n\n\r",                         // one match from the first line feed
      "\r\n",
      "\r\n\r\n",
      "",
  };
  const std::string_view pieces[] = {"\r\n",     "\r",       "\n",       " ",        "\t",
                                     "\x0B",     "\x0C",     "a",        "\xD6\xD0", "\x81\x40",
                                     "\x81\x5C", "\xA1\xA1", "\x81\x85", "\xA0\xA0", "\x80",
                                     "\xFF",     "\xD6",     "\xA2\xE3"};
  std::mt19937 random(11);
  for (int n = 0; n < 5000; ++n) {
    Text input;
    const int count = static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k)
      input += pieces[random() % std::size(pieces)];
    inputs.push_back(input);
  }
  int bytePath = 0;
  for (const Text& input : inputs) {
    bytePath += GbkRoundTrips(input) ? 1 : 0;
    EXPECT_EQ(StripBlankLines(input), StripBlankLinesByRule(input)) << GbkToUtf8(input);
  }
  // Both paths are taken often.
  EXPECT_GT(bytePath, 500);
  EXPECT_LT(bytePath, static_cast<int>(inputs.size()) - 500);
}

TEST(ChapterCleanupTest, CutBetweenMarkers) {
  const Text s(chapterStartMarker);
  const Text e(chapterEndMarker);
  const std::pair<Text, Text> cases[] = {
      {"P" + s + " ad " + e + "Q", "PQ"},
      {s + " ad " + e + "Q", "Q"},
      {"P" + s + " ad " + e, "P"},
      {"P" + s + " ad www.NORVEL.Example\r\nQ", "P\r\nQ"},
      {"P" + s + e + "Q" + s + e + "R", "PQ" + s + e + "R"},
      {"P " + e + " Q", ""},
      {"", ""},
      // The end marker only before the start marker, or not at all: the advert line alone goes.
      {"a\r\n" + e + "\r\n" + s + " ad\r\nb\r\n", "a\r\n" + e + "\r\nb\r\n"},
      {"a\r\nx" + s + " ad\r\nb", "a\r\nb"},
      {s + " ad", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(CutBetweenMarkers(input, chapterStartMarker, chapterEndMarker), expected)
        << GbkToUtf8(input);
  }
}

TEST(ChapterCleanupTest, FilterNavigationLines) {
  const TextArray lines = {G("第一段"), G("上一章 下一章"), "",        G("加入书架"),
                           "duang",     "Duang!",           G("书架 ")};
  EXPECT_EQ(FilterNavigationLines(0, lines), "");
  EXPECT_EQ(FilterNavigationLines(4, lines), G("第一段\r\n\r\n加入书架\r\n"));
  EXPECT_EQ(FilterNavigationLines(7, lines), G("第一段\r\n\r\n加入书架\r\nduang\r\n"));
  EXPECT_EQ(FilterNavigationLines(99, lines), FilterNavigationLines(7, lines));
}

TEST(ChapterCleanupTest, FilterNavigationTextFiltersTheLinesSplitTextFinds) {
  const Text cases[] = {
      "",
      "\r\n",
      "\r\n\r\n",
      "\n\r",
      G("第一段\r\n上一章 下一章\r\n\r\n加入书架\r\nduang\r\nDuang!\r\n书架 \r\n末段"),
      G("末行是导航：返回目录"),
      G("返回目录") + "\r\n",
      // A lead byte before CR LF takes the CR: the break is not a line break.
      G("正文") + "\xb5\r\n" + G("上一章\r\n正文"),
      // The word's bytes, but not on a character: the line stays.
      G("正") + "\xb1\xb5\xc7\xc2\xbc\r\n",
      "\xb1" + G("登录"),
      // A word cut short by the end of the text or of its line.
      "\xb5\xc7\xc2",
      "Dua\r\nng",
      G("一行\r\n") + "\xb5",
      G("Norvel小说网") + "\r\n" + G("Norvel小") + "\r\n",
  };
  for (const Text& text : cases) {
    const TextArray lines = SplitText(text, "\r\n");
    EXPECT_EQ(FilterNavigationText(text), FilterNavigationLines(ArrayCount(lines), lines))
        << GbkToUtf8(text);
  }
}

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(NORVEL_EXTRACT_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Text ChapterPipeline(std::string_view utf8Page) {
  const Text rendered = HtmlToText(Utf8ToAnsi(utf8Page));
  const Text stripped = StripBlankLines(rendered);
  const Text cut = CutBetweenMarkers(stripped, chapterStartMarker, chapterEndMarker);
  const TextArray lines = SplitText(cut, "\r\n");
  return FilterNavigationLines(ArrayCount(lines), lines);
}

TEST(ChapterCleanupTest, ChapterPageBecomesTheChapterText) {
  const std::string page = ReadFixture("chapter_page.html");
  ASSERT_FALSE(page.empty());
  const Text expected =
      G("第一章 风起\r\n"
        "\r\n"
        "    清晨的风吹过山谷，少年推开了木门。\r\n"
        "    “今天&明天，都会是好天气。”他自言自语道。\r\n"
        "    远处传来钟声……一下，两下。\r\n"
        "    他把书架上的旧书取下，放进了行囊。\r\n");
  EXPECT_EQ(GbkToUtf8(ChapterPipeline(page)), GbkToUtf8(expected));
}

TEST(ChapterCleanupTest, ManyThreadsAtOnce) {
  const std::string page = ReadFixture("chapter_page.html");
  const Text expected = ChapterPipeline(page);
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        wrong[t] += ChapterPipeline(page) != expected;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(wrong[t], 0);
}

}  // namespace
