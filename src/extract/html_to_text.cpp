#include "extract/html_to_text.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract/page_render.h"
#include "extract/render_writer.h"
#include "text/codepage.h"

namespace {

using namespace html_render;

// --- Nesting bound ---------------------------------------------------------------------------

// The HTML parser's cost grows with the square of the nesting depth, so tags that would nest
// deeper than this are left out before parsing. Browsers cap their trees at a similar depth.
constexpr int kMaxNesting = 1024;

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

bool IsTagNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':';
}

// Elements that never hold children or whose end tags the parser implies: they do not deepen
// the tree as their tags suggest, so they are not counted.
bool CountsForNesting(std::string_view name) {
  static constexpr std::string_view kUncounted[] = {
      "area",  "base",     "basefont", "bgsound",  "body",   "br",     "caption",
      "col",   "colgroup", "dd",       "dt",       "embed",  "frame",  "head",
      "hr",    "html",     "img",      "image",    "input",  "keygen", "li",
      "link",  "menuitem", "meta",     "optgroup", "option", "p",      "param",
      "rb",    "rp",       "rt",       "rtc",      "source", "tbody",  "td",
      "tfoot", "th",       "thead",    "tr",       "track",  "wbr"};
  for (const std::string_view word : kUncounted) {
    if (name == word) return false;
  }
  return true;
}

bool IsRawTextElement(std::string_view name) {
  static constexpr std::string_view kRaw[] = {"script", "style",  "textarea", "title",
                                              "xmp",    "iframe", "noembed",  "noframes"};
  for (const std::string_view word : kRaw) {
    if (name == word) return true;
  }
  return false;
}

// The input with the start tags that would nest deeper than kMaxNesting (and as many end tags
// after them) left out; the input itself when nothing nests that deep.
std::string BoundNesting(std::string html) {
  std::vector<std::pair<size_t, size_t>> drops;
  // The elements open at this point, as the parser would hold them, and per name how many are
  // open and how many start tags were left out.
  std::vector<std::string> open;
  std::unordered_map<std::string, std::pair<int, int>> counts;
  size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string::npos) {
    const size_t tagStart = pos;
    if (html.compare(pos, 4, "<!--") == 0) {
      const size_t end = html.find("-->", pos + 4);
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    const bool endTag = pos + 1 < html.size() && html[pos + 1] == '/';
    size_t nameStart = pos + (endTag ? 2 : 1);
    if (nameStart >= html.size() || !std::isalpha(static_cast<unsigned char>(html[nameStart]))) {
      pos = nameStart;
      continue;
    }
    size_t nameEnd = nameStart;
    std::string name;
    while (nameEnd < html.size() && IsTagNameChar(html[nameEnd])) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[nameEnd])));
      ++nameEnd;
    }
    // The tag ends at the first '>' outside a quoted attribute value.
    size_t end = nameEnd;
    char quote = 0;
    while (end < html.size() && (quote != 0 || html[end] != '>')) {
      if (quote != 0 && html[end] == quote) {
        quote = 0;
      } else if (quote == 0 && (html[end] == '"' || html[end] == '\'')) {
        quote = html[end];
      }
      ++end;
    }
    if (end >= html.size()) break;
    pos = end + 1;
    if (IsRawTextElement(name)) {
      if (endTag) continue;
      // Up to the matching end tag everything is text; a "<div>" inside a script is no tag.
      size_t close = pos;
      while ((close = html.find("</", close)) != std::string::npos &&
             !StartsWithNoCase(html, close + 2, name)) {
        close += 2;
      }
      pos = close == std::string::npos ? html.size() : close;
      continue;
    }
    if (!CountsForNesting(name)) continue;
    auto& [openCount, leftOut] = counts[name];
    if (endTag) {
      if (openCount > 0) {
        // The end tag closes its element and everything opened inside it.
        while (!open.empty()) {
          const std::string last = std::move(open.back());
          open.pop_back();
          --counts[last].first;
          if (last == name) break;
        }
      } else if (leftOut > 0) {
        --leftOut;
        drops.emplace_back(tagStart, pos);
      }
      continue;  // an end tag without a start tag: the parser ignores it too
    }
    if (html[end - 1] == '/') continue;  // self-closing, as in foreign content
    if (open.size() >= static_cast<size_t>(kMaxNesting)) {
      ++leftOut;
      drops.emplace_back(tagStart, pos);
    } else {
      ++openCount;
      open.push_back(name);
    }
  }
  if (drops.empty()) return html;
  std::string bounded;
  bounded.reserve(html.size());
  size_t copied = 0;
  for (const auto& [from, to] : drops) {
    bounded.append(html, copied, from - copied);
    copied = to;
  }
  bounded.append(html, copied);
  return bounded;
}

// --- Parser memory -----------------------------------------------------------------------------

// The parser allocates from an arena that is dropped whole after the walk: no per-node frees, and
// none of the parser's own recursion over the tree when it is destroyed.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* block : blocks)
      std::free(block);
  }

  void* Allocate(size_t size) {
    size = (size + 15) & ~static_cast<size_t>(15);
    if (size > kBlockSize / 4) return Keep(std::malloc(size));
    if (size > left) {
      current = static_cast<char*>(Keep(std::malloc(kBlockSize)));
      left = current == nullptr ? 0 : kBlockSize;
      if (current == nullptr) return nullptr;
    }
    void* result = current;
    current += size;
    left -= size;
    return result;
  }

  static void* AllocateHook(void* arena, size_t size) {
    return static_cast<Arena*>(arena)->Allocate(size);
  }
  static void FreeHook(void*, void*) {}

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  void* Keep(void* block) {
    if (block != nullptr) blocks.push_back(block);
    return block;
  }

  std::vector<void*> blocks;
  char* current = nullptr;
  size_t left = 0;
};

// --- Rendering -------------------------------------------------------------------------------

bool IsSkipped(const GumboNode& node) {
  return IsSkippedTag(node.v.element.tag) ||
         gumbo_get_attribute(&node.v.element.attributes, "hidden") != nullptr;
}

bool IsCell(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT &&
         (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH);
}

// A table cell followed by another cell of its row.
bool HasNextCell(const GumboNode& cell) {
  if (cell.parent == nullptr || cell.parent->type != GUMBO_NODE_ELEMENT) return false;
  const GumboVector& siblings = cell.parent->v.element.children;
  for (unsigned i = static_cast<unsigned>(cell.index_within_parent) + 1; i < siblings.length; ++i) {
    const auto* sibling = static_cast<const GumboNode*>(siblings.data[i]);
    if (sibling->type == GUMBO_NODE_ELEMENT) return IsCell(sibling);
  }
  return false;
}

const GumboVector& ChildrenOf(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

// Walks the tree with an explicit stack, so the depth of the page never reaches the call stack.
std::string Render(const GumboNode& root) {
  Writer writer;
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  stack.emplace_back(&root, 0);
  int keepWhiteSpace = 0;
  while (!stack.empty()) {
    const GumboNode* node = stack.back().first;
    const GumboVector& children = ChildrenOf(*node);
    if (stack.back().second < children.length) {
      const auto* child = static_cast<const GumboNode*>(children.data[stack.back().second++]);
      switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          if (keepWhiteSpace > 0) {
            writer.Preformatted(child->v.text.text);
          } else {
            writer.Flowing(child->v.text.text);
          }
          break;
        case GUMBO_NODE_ELEMENT: {
          if (IsSkipped(*child)) break;
          const GumboTag tag = child->v.element.tag;
          if (tag == GUMBO_TAG_BR) {
            writer.LineBreak();
            break;
          }
          if (const int breaks = BreaksAround(tag); breaks > 0) writer.RequestBreaks(breaks);
          if (KeepsWhiteSpace(tag)) ++keepWhiteSpace;
          stack.emplace_back(child, 0);
          break;
        }
        default:
          break;  // comments, templates and the document type render nothing
      }
      continue;
    }
    if (node->type == GUMBO_NODE_ELEMENT) {
      const GumboTag tag = node->v.element.tag;
      if (KeepsWhiteSpace(tag)) --keepWhiteSpace;
      if (const int breaks = BreaksAround(tag); breaks > 0) writer.RequestBreaks(breaks);
      if (IsCell(node) && HasNextCell(*node)) writer.Tab();
    }
    stack.pop_back();
  }
  return writer.Take();
}

// Only a page with at least this many '<' can nest deeper than kMaxNesting.
bool MayNestTooDeep(std::string_view markup) {
  size_t tags = 0;
  for (const char *at = markup.data(), *end = at + markup.size();
       (at = static_cast<const char*>(std::memchr(at, '<', end - at))) != nullptr; ++at) {
    if (++tags > static_cast<size_t>(kMaxNesting)) return true;
  }
  return false;
}

// Parses markup that is already within the nesting bound and renders the parser's tree.
std::string RenderBoundedTree(const std::string& markup) {
  Arena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::AllocateHook;
  options.deallocator = &Arena::FreeHook;
  options.userdata = &arena;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, markup.data(), markup.size());
  if (output == nullptr || output->document == nullptr) return std::string();
  return Render(*output->document);
}

}  // namespace

std::string RenderPageTree(std::string_view utf8Html) {
  return RenderBoundedTree(BoundNesting(std::string(utf8Html)));
}

namespace {

Text RenderMarkup(std::string_view markup) {
  if (markup.empty()) return Text();
  // Most pages render straight from their tags; the rest, and any page the nesting bound would
  // change, go through the parser's tree.
  if (MayNestTooDeep(markup)) {
    const std::string bounded = BoundNesting(std::string(markup));
    if (bounded.size() != markup.size()) return Utf8ToAnsi(RenderBoundedTree(bounded));
  }
  if (std::optional<std::string> text = RenderPlainPage(markup)) return Utf8ToAnsi(*text);
  return Utf8ToAnsi(RenderBoundedTree(std::string(markup)));
}

}  // namespace

Text HtmlToText(std::string_view html) {
  return RenderMarkup(GbkToUtf8(html));
}

Text HtmlToTextOfUtf8Page(std::string_view utf8Page) {
  // The GBK page would come back from GbkToUtf8 as this very markup: no need to make it.
  if (Utf8RoundTripsThroughGbk(utf8Page)) return RenderMarkup(utf8Page);
  return HtmlToText(Utf8ToAnsi(utf8Page));
}
