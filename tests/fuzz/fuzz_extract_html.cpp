// HTML-to-text rendering of arbitrary pages, and the chapter cleanup after it: no crash, no hang;
// rendering straight from the tags gives what the parser's tree gives whenever it gives anything;
// a page rendered as it came, in UTF-8, gives what its GBK form gives; the blank-line strip gives
// what its rule gives (a RegexObject run over the characters), on the rendered text and on the raw
// bytes; and the navigation filter over a whole text gives what it gives over the lines SplitText
// makes.
#include <algorithm>
#include <cstdlib>

#include "extract/chapter_cleanup.h"
#include "extract/html_to_text.h"
#include "extract/page_render.h"
#include "extract/regex_object.h"
#include "text/codepage.h"

namespace {

Text StripBlankLinesByRule(std::string_view text) {
  Text stripped(text);
  if (TextLeft(stripped, 2) == "\r\n") stripped = TextRight(stripped, TextLength(stripped) - 2);
  if (TextRight(stripped, 2) == "\r\n") stripped = TextLeft(stripped, TextLength(stripped) - 2);
  RegexObject blankLines;
  blankLines.Create("\\n\\s*\\r", stripped);
  return blankLines.Replace(Text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  // Read as UTF-8 as it comes, and as the GBK page it would be after a fetch. Pages with more
  // tags than the nesting bound may lose some of them before the tree is built; not compared.
  for (const std::string& markup : {page, GbkToUtf8(page)}) {
    if (std::count(markup.begin(), markup.end(), '<') > 1024) continue;
    if (const std::optional<std::string> plain = RenderPlainPage(markup)) {
      if (*plain != RenderPageTree(markup)) std::abort();
    }
  }
  // The page as it came renders as its GBK form does.
  if (HtmlToTextOfUtf8Page(page) != HtmlToText(Utf8ToAnsi(page))) std::abort();
  const Text rendered = HtmlToText(page);
  const Text text = StripBlankLines(rendered);
  if (text != StripBlankLinesByRule(rendered)) std::abort();
  if (StripBlankLines(page) != StripBlankLinesByRule(page)) std::abort();
  const Text cut = CutBetweenMarkers(text, chapterStartMarker, chapterEndMarker);
  for (const std::string_view lines : {std::string_view(cut), std::string_view(page)}) {
    const TextArray split = SplitText(lines, "\r\n");
    if (FilterNavigationText(lines) != FilterNavigationLines(ArrayCount(split), split))
      std::abort();
  }
  return 0;
}
