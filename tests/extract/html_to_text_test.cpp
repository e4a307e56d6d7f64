/*
 * Checks that HtmlToText renders a GBK page as plain text with CR LF line breaks in the manner of
 * innerText, and that HtmlToTextOfUtf8Page, given the UTF-8 page itself, gives exactly the same
 * GBK text. Every case goes through Render, which asserts that agreement and hands back the result
 * in UTF-8. The tests cover block and inline layout, skipped elements, characters GBK lacks, and
 * nesting that is very deep, unclosed or mismatched.
 */
#include "extract/html_to_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/codepage.h"

namespace {

// The page's text by the rule, the page first put into GBK; the page rendered as it came, in
// UTF-8, must give the same text.
std::string Render(std::string_view utf8Html) {
  // The reference result: the page converted to GBK first, then rendered.
  const Text viaGbk = HtmlToText(Utf8ToAnsi(utf8Html));
  // A disagreement fails here, inside whichever test called Render, besides failing that test's
  // own expectation.
  EXPECT_EQ(HtmlToTextOfUtf8Page(utf8Html), viaGbk) << utf8Html.substr(0, 200);
  // Converting back lets each case write its expectation as a UTF-8 literal.
  return GbkToUtf8(viaGbk);
}

struct RenderCase {
  const char* html;      // UTF-8
  const char* expected;  // UTF-8
};

TEST(HtmlToTextTest, RendersLikeInnerText) {
  const RenderCase cases[] = {
      {"", ""},
      {"a<br>b", "a\r\nb"},
      {"a<br><br>b", "a\r\n\r\nb"},
      {"<p>a</p><p>b</p>", "a\r\n\r\nb"},
      {"<div>a</div><div>b</div>", "a\r\nb"},
      {"<div>a<br></div><div>b</div>", "a\r\nb"},
      {"<h1>T</h1><p>x</p>", "T\r\n\r\nx"},
      {"<ul><li>a</li><li>b</li></ul>", "a\r\nb"},
      {"a&amp;b", "a&b"},
      {"&lt;&#x7b2c;&#31456;&gt;&hellip;", "<第章>…"},
      {"<html><head><title>T</title></head><body></body></html>", ""},
      {"<html><head><title>T</title><style>p{}</style></head><body> \n </body></html>", ""},
      {"  a \n\t b  ", "a b"},
      {"<div> a </div> <div>  b\n</div>", "a\r\nb"},
      {"<b>a</b> <i>b</i>c", "a bc"},
      {"x<!-- <div>c</div> -->y", "xy"},
      {"<script>var s = '<div>x</div>';</script>a<style>p{}</style><noscript>n</noscript>"
       "<template>t</template><div hidden>h</div><span hidden>h</span>b",
       "ab"},
      {"&nbsp;&nbsp;x&nbsp;", "  x "},
      {"<pre>  a\n   b</pre>c", "  a\r\n   b\r\nc"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td></td><td>d</td></tr></table>",
       "a\tb\r\nc\t\td"},
      {"第一章<br />\r\n正文", "第一章\r\n正文"},
  };
  for (const RenderCase& c : cases)
    EXPECT_EQ(Render(c.html), c.expected) << c.html;
}

// Pages with characters that GBK cannot write, or that are not UTF-8, cannot skip the trip into
// GBK: they render as their GBK form does.
TEST(HtmlToTextTest, PagesOutsideGbkRenderAsTheirGbkForm) {
  // A no-break space becomes a plain space. Characters GBK lacks come back as "?". The euro sign
  // and the middle dot survive, since GBK holds them.
  const RenderCase cases[] = {
      {"<p>a\xC2\xA0"
       "b</p>",
       "a b"},
      {"<p>\xF0\x9F\x98\x80 \xED\x95\x9C</p>", "?? ?"},
      {"<p>\xEF\xBF\xBD</p>", "?"},
      {"<p>\xC0\xAF\xE4\xB8</p>", "???"},
      {"<p>\xE2\x82\xAC \xC2\xB7</p>", "\xE2\x82\xAC \xC2\xB7"},
  };
  for (const RenderCase& c : cases)
    EXPECT_EQ(Render(c.html), c.expected) << c.html;
  // Everything from a zero byte on is lost on the way into GBK.
  EXPECT_EQ(Render(std::string_view("<p>a</p>\0<p>b</p>", 18)), "a");
}

TEST(HtmlToTextTest, DeepNestingRendersItsText) {
  // 100000 levels must still render, with block breaks separating top, deep and end.
  const int depth = 100000;
  std::string html = "<div>top</div>";
  for (int i = 0; i < depth; ++i)
    html += "<div>";
  html += "deep";
  for (int i = 0; i < depth; ++i)
    html += "</div>";
  html += "<div>end</div>";
  EXPECT_EQ(Render(html), "top\r\ndeep\r\nend");

  // Inline tags opened 200000 times and never closed add nothing but the text.
  std::string unclosed;
  for (int i = 0; i < depth; ++i)
    unclosed += "<span><b>";
  unclosed += "x";
  EXPECT_EQ(Render(unclosed), "x");

  // End tags that close nothing are ignored.
  std::string misnested;
  for (int i = 0; i < depth; ++i)
    misnested += "<i></b>";
  misnested += "x";
  EXPECT_EQ(Render(misnested), "x");
}

TEST(HtmlToTextTest, UnclosedInlineTagsDoNotCountAsNesting) {
  std::string html;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Each font tag stays open, yet each div still closes, so every number ends up on a line of
    // its own: "0\r\n1\r\n…\r\n2999".
    html += "<div><font color=red>" + std::to_string(i) + "</div>";
    expected += (i > 0 ? "\r\n" : "") + std::to_string(i);
  }
  EXPECT_EQ(Render(html), expected);
}

TEST(HtmlToTextTest, ModerateNestingKeepsItsStructure) {
  std::string html;
  for (int i = 0; i < 500; ++i)
    html += "<div>" + std::to_string(i);
  // 500 nested, unclosed divs still put each number on its own line; the first 11 bytes are
  // "0\r\n1\r\n2\r\n3\r".
  EXPECT_EQ(Render(html).substr(0, 11), "0\r\n1\r\n2\r\n3\r");
  // Each of these calls to Render asserts the UTF-8 path's agreement again.
  EXPECT_EQ(Render(html).substr(Render(html).size() - 5), "\r\n499");
}

}  // namespace
