// Rendering straight from the tags must give what the parser's tree gives, byte for byte,
// whenever it gives anything; and it must take the pages chapters actually come in.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "demo_site.h"
#include "extract/page_render.h"
#include "text/codepage.h"

namespace {

// Plain means RenderPlainPage must produce the text itself; Tree means it must return nullopt and
// leave the page to RenderPageTree.
enum class Path { Plain, Tree };

struct PageCase {
  const char* html;  // UTF-8
  Path expected;     // whether the tags alone must do
};

// Reads the whole file in binary mode, so CR LF and non-ASCII bytes arrive unchanged. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The plain renderer agrees with the tree, and takes the page or leaves it as expected.
void ExpectSameAsTree(std::string_view html, Path expected) {
  // Only when the plain renderer answers is its text compared with the tree's, byte for byte; a
  // declined page has nothing to compare.
  const std::optional<std::string> plain = RenderPlainPage(html);
  if (plain.has_value()) {
    EXPECT_EQ(*plain, RenderPageTree(html)) << html;
  }
  // Checked separately, so a case marked Tree fails if the plain renderer takes it, even with text
  // that matches the tree.
  EXPECT_EQ(plain.has_value(), expected == Path::Plain) << html;
}

TEST(PlainPageRenderTest, FollowsTheTreeOnPagesAsTheyAreWritten) {
  // The Tree cases below mark what the plain renderer must decline: tables, pre, misnested
  // formatting or links, nested font, the hidden attribute, form controls, svg, stray or repeated
  // body tags, references without a semicolon, unknown references or &#0;, irregular comment
  // endings, control or C1 characters, a lone byte that is not UTF-8, U+FFFF, nested script markup
  // and an unclosed attribute quote. The self-closed unknown tag is taken after text but declined
  // at the very start of the page.
  const PageCase cases[] = {
      {"", Path::Plain},
      {"a<br>b<br/>c</br>d", Path::Plain},
      {"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title>"
       "<style>p{}</style><script>var a = '<div>';</script></head>\n"
       "<body>\n<div id=\"content\">&nbsp;&nbsp;第一段<br /><br />&nbsp;&nbsp;第二段</div>\n"
       "</body>\n</html>\n",
       Path::Plain},
      // Implied html, head and body, and text that arrives before the body.
      {"<title>T</title>text", Path::Plain},
      {"  \n<meta charset=gbk>\n  x<p>y", Path::Plain},
      {"<head></head>\n<p>x</p>", Path::Plain},
      // Unclosed paragraphs and list items, and what closes them.
      {"<p>a<p>b<div>c</div><h1>d<h2>e</h2>", Path::Plain},
      {"<div><p>a</div>b", Path::Plain},
      {"<ul><li>a<li>b</ul><ol><li><p>c</li></ol>", Path::Plain},
      {"<dl><dt>a<dd>b<dt>c</dl>", Path::Plain},
      {"<div><span>a</div>b", Path::Plain},
      // Stray end tags.
      {"a</p>b</div>c</span>d</li>e</h3>f</b>g</table>h", Path::Plain},
      {"<li>a<ul><li>b</li></ul></li>c", Path::Plain},
      // Formatting, unknown and skipped elements.
      {"<b>a</b> <i>b <u>c</u></i><a href=x>d</a><font color=red>e</font>", Path::Plain},
      {"<o:p>a</o:p><foo>b</bar>c<video>not this</video>d", Path::Plain},
      {"x<noscript><div>n</div></noscript>y<main>z</main>w", Path::Plain},
      {"x<foo/>a<bar/>b", Path::Plain},
      {"<foo/>a", Path::Tree},
      {"<iframe><div>a</div></iframe><noembed>b</noembed><noframes>c</noframes>d", Path::Plain},
      {"<p><img src=a.png alt=\"x>y\"><hr>z<wbr>w", Path::Plain},
      // Comments, references and characters.
      {"a<!-- <div>b</div> -->c<!---->d<!--x--->e<?php f ?>g<!x>h", Path::Plain},
      {"&lt;&#x7b2c;&#31456;&gt;&hellip;&ldquo;&rdquo;&amp; a & b &copy;&euro;&lang;", Path::Plain},
      {"a < b > c <3 </> d", Path::Plain},
      {"<div\n class = 'a' data-x=\"1\" / >a</DIV\t>b", Path::Plain},
      {"<body>a</body>\n<!-- after -->\n</html>\n", Path::Plain},
      // Left to the tree.
      {"<table><tr><td>a</td><td>b</td></tr></table>", Path::Tree},
      {"<pre>\na\n b</pre>", Path::Tree},
      {"<b>a<i>b</b>c</i>", Path::Tree},
      {"<b><div>a</b>b</div>", Path::Tree},
      {"<p><b>a<p>b", Path::Tree},
      {"<a href=1>a<a href=2>b", Path::Tree},
      {"<font><font>a</font></font>", Path::Tree},
      {"<div hidden>a</div>b", Path::Tree},
      {"<span HIDDEN>a</span>b", Path::Tree},
      {"<form><input></form>", Path::Tree},
      {"<textarea>a</textarea>", Path::Tree},
      {"<svg><p>a</p></svg>", Path::Tree},
      {"</body>x", Path::Tree},
      {"<body>a<body class=x>b", Path::Tree},
      {"a&nbsp b", Path::Tree},
      {"a&unknownref;b", Path::Tree},
      {"a&#0;b", Path::Tree},
      {"a<!--->b-->c", Path::Tree},
      {"a<!-- b --!>c", Path::Tree},
      {"a\x01"
       "b",
       Path::Tree},
      {"a\xc2\x85"
       "b",
       Path::Tree},
      {"a\xa8"
       "b",
       Path::Tree},
      {"<t><main>x</t>y", Path::Tree},
      {"a\xef\xbf\xbf"
       "b",
       Path::Tree},
      {"<script><!-- <script> </script> x --></script>y", Path::Tree},
      {"<div class=\"a", Path::Tree},
  };
  // Each case both compares the texts and checks the expected path.
  for (const PageCase& c : cases)
    ExpectSameAsTree(c.html, c.expected);
}

// Each reference is tried alone between x and y, so a wrong decoding shows up as a byte difference
// from the tree.
TEST(PlainPageRenderTest, DecodesEveryReferenceItKnowsAsTheParserDoes) {
  // HTML 4's references and &apos;: each decoded by the plain renderer must match the parser's
  // table, which is the reference here.
  const char* names[] = {
      "quot",    "amp",     "apos",   "lt",      "gt",     "nbsp",   "iexcl",    "cent",
      "pound",   "curren",  "yen",    "brvbar",  "sect",   "uml",    "copy",     "ordf",
      "laquo",   "not",     "shy",    "reg",     "macr",   "deg",    "plusmn",   "sup2",
      "sup3",    "acute",   "micro",  "para",    "middot", "cedil",  "sup1",     "ordm",
      "raquo",   "frac14",  "frac12", "frac34",  "iquest", "Agrave", "Aacute",   "Acirc",
      "Atilde",  "Auml",    "Aring",  "AElig",   "Ccedil", "Egrave", "Eacute",   "Ecirc",
      "Euml",    "Igrave",  "Iacute", "Icirc",   "Iuml",   "ETH",    "Ntilde",   "Ograve",
      "Oacute",  "Ocirc",   "Otilde", "Ouml",    "times",  "Oslash", "Ugrave",   "Uacute",
      "Ucirc",   "Uuml",    "Yacute", "THORN",   "szlig",  "agrave", "aacute",   "acirc",
      "atilde",  "auml",    "aring",  "aelig",   "ccedil", "egrave", "eacute",   "ecirc",
      "euml",    "igrave",  "iacute", "icirc",   "iuml",   "eth",    "ntilde",   "ograve",
      "oacute",  "ocirc",   "otilde", "ouml",    "divide", "oslash", "ugrave",   "uacute",
      "ucirc",   "uuml",    "yacute", "thorn",   "yuml",   "OElig",  "oelig",    "Scaron",
      "scaron",  "Yuml",    "fnof",   "circ",    "tilde",  "Alpha",  "Beta",     "Gamma",
      "Delta",   "Epsilon", "Zeta",   "Eta",     "Theta",  "Iota",   "Kappa",    "Lambda",
      "Mu",      "Nu",      "Xi",     "Omicron", "Pi",     "Rho",    "Sigma",    "Tau",
      "Upsilon", "Phi",     "Chi",    "Psi",     "Omega",  "alpha",  "beta",     "gamma",
      "delta",   "epsilon", "zeta",   "eta",     "theta",  "iota",   "kappa",    "lambda",
      "mu",      "nu",      "xi",     "omicron", "pi",     "rho",    "sigmaf",   "sigma",
      "tau",     "upsilon", "phi",    "chi",     "psi",    "omega",  "thetasym", "upsih",
      "piv",     "ensp",    "emsp",   "thinsp",  "zwnj",   "zwj",    "lrm",      "rlm",
      "ndash",   "mdash",   "lsquo",  "rsquo",   "sbquo",  "ldquo",  "rdquo",    "bdquo",
      "dagger",  "Dagger",  "bull",   "hellip",  "permil", "prime",  "Prime",    "lsaquo",
      "rsaquo",  "oline",   "frasl",  "euro",    "image",  "weierp", "real",     "trade",
      "alefsym", "larr",    "uarr",   "rarr",    "darr",   "harr",   "crarr",    "lArr",
      "uArr",    "rArr",    "dArr",   "hArr",    "forall", "part",   "exist",    "empty",
      "nabla",   "isin",    "notin",  "ni",      "prod",   "sum",    "minus",    "lowast",
      "radic",   "prop",    "infin",  "ang",     "and",    "or",     "cap",      "cup",
      "int",     "there4",  "sim",    "cong",    "asymp",  "ne",     "equiv",    "le",
      "ge",      "sub",     "sup",    "nsub",    "sube",   "supe",   "oplus",    "otimes",
      "perp",    "sdot",    "lceil",  "rceil",   "lfloor", "rfloor", "lang",     "rang",
      "loz",     "spades",  "clubs",  "hearts",  "diams"};
  // Every named reference in the list must take the plain path and decode as the tree does.
  for (const char* name : names) {
    const std::string html = std::string("x&") + name + ";y";
    ExpectSameAsTree(html, Path::Plain);
  }
  // Numeric forms that must stay plain: decimal, hex with x or X, leading zeros (&#0020013; is
  // 20013, that is 0x4E2D), one past the Basic Multilingual Plane, and the edges 55295 = 0xD7FF
  // and 57344 = 0xE000 on either side of the surrogates, and 1114109 = 0x10FFFD.
  for (const char* numeric : {"&#33;", "&#x21;", "&#X4E2D;", "&#160;", "&#0020013;", "&#x1F600;",
                              "&#55295;", "&#57344;", "&#1114109;"}) {
    ExpectSameAsTree(std::string("x") + numeric + "y", Path::Plain);
  }
  // Numeric forms that must go to the tree: &#32;, C1 values (150 is 0x96), a surrogate, values
  // past 0x10FFFF, 0xFFFE, no digits, no semicolon, and a number too large. 0xD800 here and 55295
  // above bracket the surrogate edge.
  for (const char* numeric : {"&#32;", "&#x80;", "&#150;", "&#xD800;", "&#x110000;", "&#xFFFE;",
                              "&#;", "&#x;", "&#65", "&#123456789;"}) {
    ExpectSameAsTree(std::string("x") + numeric + "y", Path::Tree);
  }
}

// Demo-site chapter pages with 0 to 30000 bytes of chapter text, several chapter numbers and the
// advert flag both ways, all of which the plain renderer must take.
TEST(PlainPageRenderTest, TakesTheDemoSitesPagesAndTheChapterFixture) {
  DemoSiteOptions options;
  for (const int bytes : {0, 300, 3000, 10000, 30000}) {
    options.chapterBytes = bytes;
    for (const int n : {1, 2, 7, 100}) {
      for (const bool advert : {true, false})
        ExpectSameAsTree(DemoChapterPage(n, options, advert), Path::Plain);
    }
  }
  // The fixture as stored on disk.
  ExpectSameAsTree(ReadFile(std::string(NORVEL_EXTRACT_TEST_DATA) + "/chapter_page.html"),
                   Path::Plain);
  // The fixture as it reaches the renderer: through GBK and back.
  ExpectSameAsTree(
      GbkToUtf8(Utf8ToAnsi(ReadFile(std::string(NORVEL_EXTRACT_TEST_DATA) + "/chapter_page.html"))),
      Path::Plain);
}

// Random pages from the pieces real pages are made of, and from pieces that break the rules.
TEST(PlainPageRenderTest, AgreesWithTheTreeOnGeneratedPages) {
  // Well-formed tags, constructs the plain renderer declines, and fragments such as "<div", "=\"",
  // "'", "<!--" and "&nbsp" that split tags, attributes, comments and references when joined at
  // random.
  const char* pieces[] = {"<div>",
                          "</div>",
                          "<p>",
                          "</p>",
                          "<br>",
                          "<br />",
                          "</br>",
                          "<span>",
                          "</span>",
                          "<b>",
                          "</b>",
                          "<i>",
                          "</i>",
                          "<a href=\"/1.html\">",
                          "</a>",
                          "<font color=red>",
                          "</font>",
                          "<ul>",
                          "</ul>",
                          "<ol>",
                          "</ol>",
                          "<li>",
                          "</li>",
                          "<dl>",
                          "<dt>",
                          "<dd>",
                          "</dd>",
                          "</dl>",
                          "<h1>",
                          "</h1>",
                          "<h3>",
                          "</h3>",
                          "<hr>",
                          "<img src=a>",
                          "<script>x<y</script>",
                          "<style>p{}</style>",
                          "<title>t</title>",
                          "<!-- c -->",
                          "<!---->",
                          "<!-->",
                          "<!DOCTYPE html>",
                          "<html>",
                          "</html>",
                          "<head>",
                          "</head>",
                          "<body>",
                          "</body>",
                          "<meta charset=utf-8>",
                          "<link rel=x>",
                          "<table>",
                          "<tr>",
                          "<td>",
                          "</td>",
                          "</table>",
                          "<pre>",
                          "</pre>",
                          "<noscript>",
                          "</noscript>",
                          "<main>",
                          "</main>",
                          "<center>",
                          "</center>",
                          "<section>",
                          "</section>",
                          "<foo>",
                          "</foo>",
                          "<foo/>",
                          "<x:y />",
                          "<o:p>",
                          "</o:p>",
                          "<video>",
                          "</video>",
                          "<iframe>a</iframe>",
                          "<div hidden>",
                          "<span class=\"a>b\">",
                          "<form>",
                          "</form>",
                          "<button>",
                          "<textarea>",
                          "<select>",
                          "<option>",
                          "<nobr>",
                          "<em>",
                          "</em>",
                          "<strong>",
                          "</strong>",
                          "<label>",
                          "</label>",
                          "<P class='x'>",
                          "</P>",
                          "<DIV>",
                          "<address>",
                          "</address>",
                          "<blockquote>",
                          "</blockquote>",
                          "<small>",
                          "</small>",
                          "<noframes>n</noframes>",
                          "<wbr>",
                          "<input>",
                          "<abbr>",
                          "</abbr>",
                          "<template>",
                          "text",
                          "文字",
                          "第一章",
                          " ",
                          "  ",
                          "\n",
                          "\r\n",
                          "\t",
                          "&nbsp;",
                          "&amp;",
                          "&lt;",
                          "&#20013;",
                          "&#x4e2d;",
                          "&hellip;",
                          "&ldquo;",
                          "& ",
                          "&foo;",
                          "<",
                          "a < b",
                          ">",
                          "&nbsp",
                          "&copy;",
                          "\xc2\x85",
                          "\x01",
                          "<!--",
                          "-->",
                          "<div",
                          "=\"",
                          "'"};
  // A fixed seed, so the same 20000 pages are built on every run.
  std::mt19937 random(20261212);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  // From 1 to 40 pieces per page, so no page is empty.
  std::uniform_int_distribution<int> length(1, 40);
  int plain = 0;
  const int pages = 20000;
  for (int i = 0; i < pages; ++i) {
    std::string html;
    for (int n = length(random); n > 0; --n)
      html += pieces[pick(random)];
    const std::optional<std::string> text = RenderPlainPage(html);
    // A declined page is skipped: on random input only agreement is tested, not which path is
    // taken.
    if (!text.has_value()) continue;
    ++plain;
    // ASSERT stops the test at the first mismatch, so one bad rendering is reported once instead
    // of for every later page.
    ASSERT_EQ(*text, RenderPageTree(html)) << html;
  }
  // Not a vacuous check: a good share of the pages must take the plain path.
  EXPECT_GT(plain, pages / 10);
}

}  // namespace
