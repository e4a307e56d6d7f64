// What a contents page says about its book: snippets of pages as sites write them, and pages no
// site should write.
#include "extract/book_details.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// One page and the three values ReadPageBookDetails must give for it; an empty expected string
// means the page must yield nothing for that field.
struct DetailsCase {
  // Streamed after each failed expectation, so the failing case can be named among the many in one
  // loop.
  const char* what;
  std::string page;
  std::string author, description, cover;
};

// Expected values by the rules of HTML: attribute names and these keywords in any case, values
// quoted either way or not at all, references decoded; then the order of preference.
std::vector<DetailsCase> Cases() {
  // Taken together, the cases rank the sources: Open Graph tags over plain name tags over the text
  // after the 作者 marker. A source whose value is only white space counts as absent, and everything
  // read is decoded and folded.
  return {
      {"the Open Graph tags of a novel site",
       "<head><meta property=\"og:novel:author\" content=\"唐三\"/>"
       "<meta property=\"og:description\" content=\"一段简介。\"/>"
       "<meta property=\"og:image\" content=\"/cover/1.jpg\"/></head>",
       "唐三", "一段简介。", "/cover/1.jpg"},
      {"content before property, single quotes, upper case, no quotes",
       "<META CONTENT='李四' PROPERTY='OG:NOVEL:AUTHOR'>"
       "<meta content=简介 property=og:description>"
       "<Meta Content=\"http://x.example/c.png\" Property=\"og:Image\">",
       "李四", "简介", "http://x.example/c.png"},
      {"the plain name and description tags",
       "<meta name=\"author\" content=\"王五\"><meta name=\"Description\" content=\"说明\">",
       "王五", "说明", ""},
      {"Open Graph wins over the plain tags, whichever comes first",
       "<meta name=\"author\" content=\"甲\"><meta name=\"description\" content=\"乙\">"
       "<meta property=\"og:novel:author\" content=\"丙\">"
       "<meta property=\"og:description\" content=\"丁\">",
       "丙", "丁", ""},
      {"an empty Open Graph author falls back to the plain tag",
       "<meta property=\"og:novel:author\" content=\"  \"><meta name=\"author\" content=\"戊\">",
       "戊", "", ""},
      {"the text after 作者：, in the same run of text",
       "<div class=\"info\"><p>作者：张三</p><p>状态：连载</p></div>", "张三", "", ""},
      {"the name as a link of its own after the marker",
       "<p>作者：<a href=\"/author/9\">赵六</a></p>", "赵六", "", ""},
      {"the name ends where the next label begins",
       "<p>作者：钱七&nbsp;&nbsp;更新时间：2024-01-01</p>", "钱七", "", ""},
      {"a Chinese space or a single space before Chinese text ends it too",
       "<span>作者：孙八 更新：昨天</span>", "孙八", "", ""},
      {"a Latin name keeps its spaces", "<span>作者：Mark Twain</span>", "Mark Twain", "", ""},
      {"an ASCII colon", "<td>作者:周九</td>", "周九", "", ""},
      {"a meta tag wins over the text",
       "<p>作者：正文里</p><meta name=\"author\" content=\"标签里\">", "标签里", "", ""},
      {"the marker in a script, a comment, the title or an attribute is not the page's text",
       "<title>作者：标题</title><script>var a='作者：脚本';</script><!-- 作者：注释 -->"
       "<img alt=\"作者：属性\"><p>作者：吴十</p>",
       "吴十", "", ""},
      {"references are decoded, white space folded",
       "<meta name=\"description\" content=\"  第一行&#10;第二行 &amp; &lt;三&gt;&#x4E00;&quot; "
       "\">",
       "", "第一行 第二行 & <三>一\"", ""},
      {"an unknown reference or one without digits stays as written",
       "<meta name=\"description\" content=\"a &bogus; b &#xZZ; c\">", "", "a &bogus; b &#xZZ; c",
       ""},
      {"a reference to a surrogate, to NUL or past U+10FFFF becomes the replacement character",
       "<meta name=\"description\" content=\"&#xD800;&#0;&#1114112;&#99999999999999;\">", "",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},
      {"of an attribute named twice the first counts",
       "<meta name=\"author\" content=\"先\" content=\"后\" name=\"description\">", "先", "", ""},
      {"broken UTF-8 becomes the replacement character, control bytes spaces",
       "<meta name=\"author\" content=\"a\xFF\xC0\x80"
       "b\x01\x7F"
       "c\">",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b c",
       "", ""},
      {"nothing said", "<html><head><title>书</title></head><body>正文</body></html>", "", "", ""},
      {"an empty page", "", "", "", ""},
      {"a tag cut off by the end of the page is dropped", "<meta name=\"author\" content=\"半\"",
       "", "", ""},
      {"a quote never closed runs to the end of the page, and the tag is dropped",
       "<meta name=author content=\"x><meta name=description content=y>", "", "", ""},
      {"a marker at the very end", "<p>作者：", "", "", ""},
      {"a marker followed by a tag never closed", "<p>作者：<a href=\"", "", "", ""},
  };
}

// Every case checks all three fields, so a case aimed at the author also proves that the
// description and cover stay empty.
TEST(BookDetails, TakesAuthorDescriptionAndCoverAsTheRulesSay) {
  for (const DetailsCase& c : Cases()) {
    const PageBookDetails details = ReadPageBookDetails(c.page);
    EXPECT_EQ(details.author, c.author) << c.what;
    EXPECT_EQ(details.description, c.description) << c.what;
    EXPECT_EQ(details.coverAddress, c.cover) << c.what;
  }
}

// Checks only the shape of each sequence, its lead byte and the number of continuation bytes that
// follow, without judging the code point it encodes.
bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx
    // three, 11110xxx four. A stray continuation byte 10xxxxxx, or 0xF8 and up, gives 0. For
    // example 0xE4 >> 4 is 14, so three bytes.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text, such as a lone 0xE4 as the last byte, fails here
    // before any byte past the end is read.
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      // Each following byte must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Pages no site should write: deep nesting, endless tags, and random bytes around the markers.
// Each gives valid, bounded UTF-8 (or nothing) and returns.
TEST(BookDetails, HostilePagesGiveBoundedValidTextOrNothing) {
  std::vector<std::string> pages;
  // Every byte opens a tag that is never closed.
  pages.push_back(std::string(200000, '<'));
  pages.push_back(std::string(100000, '&'));
  std::string deep;
  // 100000 nested divs. The author read from this page is checked exactly at the end of the test,
  // not only its shape.
  for (int i = 0; i < 100000; ++i)
    deep += "<div>";
  pages.push_back(deep + "作者：深处");
  // A 1 MiB description, which must come back as at most 4096 bytes.
  pages.push_back("<meta name=\"description\" content=\"" + std::string(1 << 20, 'x') + "\">");
  // The marker followed by 1 MiB of text with no tag to end it, which must give an author of at
  // most 256 bytes.
  pages.push_back("<p>作者：" + std::string(1 << 20, 'y'));
  std::string attributes = "<meta";
  // 50000 attributes come before the ones that matter, and the exact author is checked at the end.
  for (int i = 0; i < 50000; ++i)
    attributes += " a" + std::to_string(i) + "=1";
  pages.push_back(attributes + " name=author content=z>");
  // The script is never closed, since "</scrip" is not its end tag.
  pages.push_back("<script>" + std::string(100000, '<') + "</scrip");

  // A fixed seed, so the same 2000 pages are built on every run and any failure repeats.
  std::mt19937 random(28);
  // Markup fragments, the markers, a lone UTF-8 lead byte, the byte 0xFF and a NUL, so joining
  // them produces broken tags, references and encodings.
  const std::string pieces[] = {
      "<",      ">",    "\"",   "'",        "=",        "&",           "&#",
      ";",      "<!--", "-->",  "<meta ",   "content=", "name=author", "property=og:image",
      "作者：", "\xE4", "\xFF", "<script>", "</",       " ",           std::string(1, '\0'),
      "&nbsp;", "a"};
  for (int n = 0; n < 2000; ++n) {
    std::string page;
    // From 0 to 39 pieces; zero gives an empty page.
    const int length = static_cast<int>(random() % 40);
    for (int k = 0; k < length; ++k)
      page += pieces[random() % std::size(pieces)];
    pages.push_back(page);
  }
  for (const std::string& page : pages) {
    const PageBookDetails details = ReadPageBookDetails(page);
    // Only the author and the description are checked here; the cover is not.
    for (const std::string* value : {&details.author, &details.description}) {
      // Only the first 200 bytes are printed, so a failure on a 1 MiB page stays readable.
      EXPECT_TRUE(IsValidUtf8(*value)) << page.substr(0, 200);
      EXPECT_LE(value->size(), 4096u);
      EXPECT_EQ(value->find('\0'), std::string::npos);
    }
    // The author has a tighter bound than the 4096 bytes that hold for both fields.
    EXPECT_LE(details.author.size(), 256u);
  }
  EXPECT_EQ(ReadPageBookDetails(deep + "作者：深处").author, "深处");
  EXPECT_EQ(ReadPageBookDetails(attributes + " name=author content=z>").author, "z");
}

}  // namespace
