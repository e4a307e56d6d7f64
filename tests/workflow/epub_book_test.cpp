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

#include "demo_site.h"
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

// The kinds of picture a cover may be, by their signatures (JPEG's SOI and first marker, PNG's
// eight bytes, GIF's two versions, WebP's RIFF form), and what is none of them.
TEST(CoverImageType, KnowsAPictureByItsFirstBytes) {
  struct Case {
    std::string bytes;
    std::string_view type;
  };
  const std::string riff = std::string("RIFF\x24\x00\x00\x00", 8);
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
      {DemoCoverImage(), "image/png"},
      {"GIF87a...", "image/gif"},
      {"GIF89a...", "image/gif"},
      {riff + "WEBPVP8 ", "image/webp"},
      {riff + "WAVEfmt ", ""},
      {"RIFF", ""},
      {"\x89PNG\r\n", ""},
      {"<!DOCTYPE html><html>", ""},
      {"GIF88a", ""},
      {"", ""},
      {"\xFF\xD8\xFF" + std::string(kMaxCoverBytes - 3, 'x'), "image/jpeg"},
      {"\xFF\xD8\xFF" + std::string(kMaxCoverBytes - 2, 'x'), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CoverImageType(c.bytes), c.type) << c.bytes.substr(0, 12);
}

std::vector<std::string> Headings(size_t first, size_t last) {
  std::vector<std::string> headings;
  for (size_t n = first; n <= last; ++n)
    headings.push_back("第" + std::to_string(n) + "章");
  return headings;
}

EpubBook NumberedBook(size_t chapters) {
  EpubBook book;
  for (size_t n = 1; n <= chapters; ++n)
    AddEpubChapter(book, Utf8ToAnsi("第" + std::to_string(n) + "章\r\n    正文。\r\n"));
  return book;
}

// A book of 250 chapters with what a contents page said about it and its cover picture: the
// metadata, the cover as both kinds of reader find it, the pages before the text, and the tables
// of contents in groups of 100.
TEST_F(EpubBookTest, ABookWithItsDetailsCoverAndGroupedContents) {
  const EpubBook book = NumberedBook(250);
  EpubDetails details;
  details.author = "作者 <甲> & \"乙\"";
  details.description = "简介第一句。\r\n第二句 & <三>。";
  details.source = "http://www.norvel.example/list/1.html?a=1&b=2";
  details.coverImage = DemoCoverImage();
  const std::string path = Write(EpubContainer(book, Utf8ToAnsi("演示小说"), details));

  const EpubRead read = ReadEpub(path);
  ASSERT_TRUE(read.ok) << read.problem;
  EXPECT_EQ(read.creator, details.author);
  EXPECT_EQ(read.description, "简介第一句。 第二句 & <三>。");
  EXPECT_EQ(read.source, details.source);
  EXPECT_EQ(read.ncxAuthor, details.author);

  // EPUB 3's cover-image item and EPUB 2's meta naming it.
  const EpubItem* cover = nullptr;
  for (const EpubItem& item : read.manifest) {
    if (item.properties == "cover-image") cover = &item;
  }
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->mediaType, "image/png");
  EXPECT_EQ(read.coverMeta, cover->id);
  EXPECT_EQ(read.coverImage, details.coverImage);

  // Cover, title page and contents come first, then the chapters from the landmarks' bodymatter.
  EXPECT_EQ(read.landmarks, (std::vector<std::string>{"cover", "titlepage", "toc", "bodymatter"}));
  ASSERT_EQ(read.frontMatter.size(), 3u);
  const std::string coverFile = cover->path.substr(cover->path.rfind('/') + 1);
  EXPECT_NE(read.frontMatter[0].find("<img src=\"" + coverFile + "\""), std::string::npos);
  EXPECT_NE(read.frontMatter[1].find("演示小说"), std::string::npos);
  EXPECT_NE(read.frontMatter[1].find("作者 &lt;甲&gt; &amp; &quot;乙&quot;"), std::string::npos);
  EXPECT_NE(read.frontMatter[1].find("简介第一句。"), std::string::npos);
  EXPECT_NE(read.frontMatter[2].find("epub:type=\"toc\""), std::string::npos);
  ASSERT_EQ(read.chapters.size(), 250u);
  EXPECT_EQ(read.chapters.front().heading, "第1章");

  const std::vector<EpubTocGroup> groups = {{"第1-100章", Headings(1, 100)},
                                            {"第101-200章", Headings(101, 200)},
                                            {"第201-250章", Headings(201, 250)}};
  EXPECT_EQ(read.navGroups, groups);
  EXPECT_EQ(read.ncxGroups, groups);
  EXPECT_EQ(read.navEntries, Headings(1, 250));
  EXPECT_EQ(read.ncxEntries, Headings(1, 250));

  const std::string css = ReadEpubEntry(path, "EPUB/style.css");
  ASSERT_FALSE(css.empty());
  EXPECT_EQ(css.find("justify"), std::string::npos);

  const EpubcheckVerdict verdict = RunEpubcheck(path);
  EXPECT_TRUE(verdict.clean) << verdict.output;
}

// Up to 100 chapters the contents are one flat list; from 101 on, groups, the last one as short
// as the book.
TEST_F(EpubBookTest, ContentsNestOnlyPastAHundredChapters) {
  EXPECT_TRUE(ReadEpub(Write(EpubContainer(NumberedBook(100), "b"))).navGroups.empty());
  const EpubRead read = ReadEpub(Write(EpubContainer(NumberedBook(101), "b")));
  const std::vector<EpubTocGroup> groups = {{"第1-100章", Headings(1, 100)},
                                            {"第101章", Headings(101, 101)}};
  EXPECT_EQ(read.navGroups, groups);
  EXPECT_EQ(read.ncxGroups, groups);
}

// Bytes that are no picture give the drawn cover: a picture of the title and author, which
// epubcheck takes whatever those hold.
TEST_F(EpubBookTest, NoPictureGivesACoverDrawnFromTitleAndAuthor) {
  EpubDetails details;
  details.author = "笔名\x01 <&> \xFF\xFE 很长很长很长很长很长很长很长很长的名字";
  details.description = "\x0B]]>";
  details.coverImage = "<!DOCTYPE html><html><body>404</body></html>";
  const std::string title =
      "一个很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长的书名 & <x>";
  const std::string path = Write(EpubContainer(NumberedBook(2), Utf8ToAnsi(title), details));
  const EpubRead read = ReadEpub(path);
  ASSERT_TRUE(read.ok) << read.problem;
  const EpubItem* cover = nullptr;
  for (const EpubItem& item : read.manifest) {
    if (item.properties == "cover-image") cover = &item;
  }
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->mediaType, "image/svg+xml");
  EXPECT_NE(read.coverImage.find("<svg"), std::string::npos);
  EXPECT_NE(read.coverImage.find("一个很长很长很长"), std::string::npos);
  EXPECT_NE(read.coverImage.find("笔名 &lt;&amp;&gt;"), std::string::npos);
  EXPECT_EQ(read.creator,
            "笔名 <&> \xEF\xBF\xBD\xEF\xBF\xBD 很长很长很长很长很长很长很长很长的名字");

  const EpubcheckVerdict verdict = RunEpubcheck(path);
  EXPECT_TRUE(verdict.clean) << verdict.output;

  // A WebP picture, which EPUB 3.2 cannot carry as a cover (epubcheck says so), is drawn over too.
  details.coverImage = std::string("RIFF\x1A\x00\x00\x00WEBPVP8L", 16);
  ASSERT_EQ(CoverImageType(details.coverImage), "image/webp");
  const EpubRead webp = ReadEpub(Write(EpubContainer(NumberedBook(2), "b", details)));
  EXPECT_NE(webp.coverImage.find("<svg"), std::string::npos);
}

}  // namespace
