// The EPUB book itself, built straight from row texts: what each line of a row becomes, what the
// container holds, and epubcheck's verdict on books with hostile rows and titles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "epub_reader.h"
#include "text/codepage.h"
#include "workflow/epub_book.h"

namespace {

struct LinesCase {
  const char* what;
  Text row;  // GBK
  std::string heading;
  std::vector<EpubParagraph> paragraphs;
};

EpubParagraph Indented(const char* text) {
  return {text, ""};
}
EpubParagraph Flush(const char* text) {
  return {text, "flush"};
}
EpubParagraph Blank() {
  return {"", "blank"};
}

// What a row's lines become, by the rules of XML 1.0 (what it cannot hold) and of the book's
// layout (first visible line the heading, an indent the stylesheet's).
std::vector<LinesCase> LinesCases() {
  return {
      {"a collected chapter",
       Utf8ToAnsi("第1章 开始\r\n\r\n    正文一\r\n    正文二\r\n"),
       "第1章 开始",
       {Indented("正文一"), Indented("正文二")}},
      {"blank lines and spaces before the heading, a line of spaces after it",
       Utf8ToAnsi("\r\n   \r\n  第2章  \r\n   \r\n无缩进\r\n"),
       "第2章",
       {Flush("无缩进")}},
      {"characters XML escapes",
       Utf8ToAnsi("<a>&\"'\r\n    1 < 2 && 3 > 2 ]]> \"q\" 'r'"),
       "<a>&\"'",
       {Indented("1 < 2 && 3 > 2 ]]> \"q\" 'r'")}},
      {"control bytes XML 1.0 does not allow, a tab it does",
       Utf8ToAnsi("第4\x01章\x1F\r\n    a\x0B"
                  "b\tc\x7F"
                  "d\x1B"),
       "第4章",
       {Indented("ab\tcd")}},
      {"lone CR and lone LF break lines",
       Utf8ToAnsi("标题\r正文\n    二\r\n"),
       "标题",
       {Flush("正文"), Indented("二")}},
      {"a full-width indent",
       Utf8ToAnsi("标题\r\n\xE3\x80\x80\xE3\x80\x80正文 \r\n"),
       "标题",
       {Indented("正文 ")}},
      {"a line of only a control byte counts as blank",
       Utf8ToAnsi("\x07\r\n标题\r\n    正文\r\n\x07\r\n"),
       "标题",
       {Indented("正文"), Blank()}},
      {"blank lines between paragraphs stay, those right under the heading go",
       Utf8ToAnsi("标题\r\n\r\n   \r\n    一\r\n\r\n    二\r\n"),
       "标题",
       {Indented("一"), Blank(), Indented("二")}},
  };
}

// Rows that hold no chapter: left out of the book.
std::vector<Text> EmptyRows() {
  return {"", "\r\n", "   \r\n" + Utf8ToAnsi("\xE3\x80\x80") + "\r\n", "\x01\x02\r\n"};
}

class EpubBookTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("norvel-epub-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string Write(const std::string& bytes) {
    const std::string path = (directory_ / "book.epub").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path directory_;
};

// The hostile rows first, then ordinary chapters up to 1234, under a title full of characters
// XML escapes: one book for epubcheck, whose every start costs seconds.
TEST_F(EpubBookTest, EveryLineOfARowBecomesItsPlaceInTheBook) {
  constexpr size_t kChapters = 1234;
  std::vector<LinesCase> cases = LinesCases();
  for (size_t n = cases.size() + 1; n <= kChapters; ++n) {
    const std::string heading = "第" + std::to_string(n) + "章";
    cases.push_back({"an ordinary chapter",
                     Utf8ToAnsi(heading + "\r\n\r\n    " + heading + "的正文。\r\n"),
                     heading,
                     {{heading + "的正文。", ""}}});
  }
  EpubBook book;
  for (const Text& row : EmptyRows())
    EXPECT_FALSE(AddEpubChapter(book, row));
  for (const LinesCase& c : cases) {
    EXPECT_TRUE(AddEpubChapter(book, c.row)) << c.what;
    for (const Text& row : EmptyRows())
      AddEpubChapter(book, row);
  }
  const std::string title = "A&B <书> \"引\" 'x' ]]>";
  const std::string path = Write(EpubContainer(book, Utf8ToAnsi(title)));

  const EpubRead read = ReadEpub(path);
  ASSERT_TRUE(read.ok) << read.problem;
  ASSERT_EQ(read.chapters.size(), kChapters);
  std::vector<std::string> headings;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(read.chapters[i].heading, cases[i].heading) << cases[i].what;
    EXPECT_EQ(read.chapters[i].paragraphs, cases[i].paragraphs) << cases[i].what;
    headings.push_back(cases[i].heading);
  }
  EXPECT_EQ(read.navEntries, headings);
  EXPECT_EQ(read.ncxEntries, headings);

  EXPECT_EQ(read.title, title);
  EXPECT_EQ(read.language, "zh-CN");
  EXPECT_TRUE(std::regex_match(
      read.identifier,
      std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << read.identifier;
  EXPECT_EQ(read.ncxUid, read.identifier);
  EXPECT_TRUE(std::regex_match(read.modified, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << read.modified;

  // The container: the type first and stored, so a reader finds it at a fixed offset; the rest
  // deflated.
  ASSERT_FALSE(read.entries.empty());
  EXPECT_EQ(read.entries[0].name, "mimetype");
  EXPECT_TRUE(read.entries[0].stored);
  EXPECT_EQ(read.mimetype, "application/epub+zip");
  for (size_t i = 1; i < read.entries.size(); ++i)
    EXPECT_TRUE(read.entries[i].deflated) << read.entries[i].name;

  const EpubcheckVerdict verdict = RunEpubcheck(path);
  EXPECT_TRUE(verdict.clean) << verdict.output;
}

TEST_F(EpubBookTest, ABookOfNoChapterIsNoBook) {
  EpubBook book;
  for (const Text& row : EmptyRows())
    AddEpubChapter(book, row);
  EXPECT_EQ(EpubContainer(book, Utf8ToAnsi("空")), "");
}

// The metadata must name the book: a title with nothing visible gets a stand-in, and two books
// never share an identifier.
TEST_F(EpubBookTest, ATitleWithNothingToShow) {
  EpubBook book;
  ASSERT_TRUE(AddEpubChapter(book, Utf8ToAnsi("第1章\r\n    正文\r\n")));
  const std::vector<Text> titles = {"", "   ", Utf8ToAnsi("\xE3\x80\x80 \t"), "\x01"};
  std::vector<std::string> identifiers;
  for (const Text& title : titles) {
    const EpubRead read = ReadEpub(Write(EpubContainer(book, title)));
    ASSERT_TRUE(read.ok) << read.problem;
    EXPECT_EQ(read.title, "未命名") << "title \"" << title << "\"";
    identifiers.push_back(read.identifier);
  }
  std::sort(identifiers.begin(), identifiers.end());
  EXPECT_EQ(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());
}

}  // namespace
