#include "extract/book_details.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/codepage.h"

namespace {

// Metadata longer than this is not a name or a blurb but a page gone wrong.
constexpr size_t kMaxValueBytes = 4096;
constexpr size_t kMaxAuthorBytes = 256;
// The 作者 fallback looks only this far past the marker for the name.
constexpr size_t kAuthorLookahead = 2048;

constexpr std::string_view kAuthorMarkers[] = {"作者：", "作者:"};

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
  return pos <= text.size() && text.size() - pos >= word.size() &&
         EqualsNoCase(text.substr(pos, word.size()), word);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The references a book's name or blurb plausibly holds; any other stays as written.
std::optional<std::uint32_t> NamedReference(std::string_view name) {
  struct Named {
    std::string_view name;
    std::uint32_t code;
  };
  static constexpr Named kNamed[] = {
      {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
      {"apos", '\''},    {"nbsp", ' '},      {"ensp", ' '},     {"emsp", ' '},
      {"middot", 0xB7},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
      {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
      {"copy", 0xA9},    {"times", 0xD7},    {"bull", 0x2022},  {"deg", 0xB0},
  };
  for (const Named& n : kNamed) {
    if (n.name == name) return n.code;
  }
  return std::nullopt;
}

// The character reference at `text[pos]` ('&'): its code and length, or nullopt.
std::optional<std::pair<std::uint32_t, size_t>> Reference(std::string_view text, size_t pos) {
  size_t end = pos + 1;
  while (end < text.size() && end - pos <= 32 && text[end] != ';')
    ++end;
  if (end >= text.size() || text[end] != ';') return std::nullopt;
  const std::string_view body = text.substr(pos + 1, end - pos - 1);
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : digits) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') {
        digit = Lower(c) - 'a' + 10;
      } else {
        return std::nullopt;
      }
      // Held just past the last character, however many digits follow.
      code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                     0x110000);
    }
    // What no document may hold becomes the replacement character, as a browser reads it.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    return std::make_pair(code, end - pos + 1);
  }
  if (const std::optional<std::uint32_t> code = NamedReference(body))
    return std::make_pair(*code, end - pos + 1);
  return std::nullopt;
}

// `raw` with references decoded, broken UTF-8 replaced, control characters and runs of white
// space (no-break spaces and full-width spaces included) folded to one space, trimmed, and cut
// to at most `limit` bytes at a character boundary.
std::string Clean(std::string_view raw, size_t limit) {
  std::string out;
  bool pendingSpace = false;
  auto put = [&](std::string_view character) {
    if (pendingSpace && !out.empty()) {
      if (out.size() + 1 > limit) return false;
      out += ' ';
    }
    pendingSpace = false;
    if (out.size() + character.size() > limit) return false;
    out += character;
    return true;
  };
  std::string decoded;
  for (size_t i = 0; i < raw.size();) {
    std::string_view character;
    std::uint32_t code = 0;
    if (raw[i] == '&') {
      if (const auto reference = Reference(raw, i)) {
        code = reference->first;
        decoded.clear();
        AppendUtf8(decoded, code);
        character = decoded;
        i += reference->second;
      } else {
        character = "&";
        code = '&';
        ++i;
      }
    } else if (const size_t length = WellFormedUtf8Length(raw, i); length > 0) {
      character = raw.substr(i, length);
      code = static_cast<unsigned char>(raw[i]);
      i += length;
    } else {
      character = "\xEF\xBF\xBD";
      code = 0xFFFD;
      ++i;
    }
    const bool space = code < 0x20 || code == 0x7F || code == ' ' || character == "\xC2\xA0" ||
                       character == "\xE3\x80\x80" ||
                       (character.size() == 2 && character[0] == '\xC2' &&
                        static_cast<unsigned char>(character[1]) <= 0x9F);
    if (space) {
      pendingSpace = true;
    } else if (!put(character)) {
      break;
    }
  }
  return out;
}

// One start tag's name and the attributes this reader looks at, as written; of an attribute named
// twice the first counts, as in HTML.
struct Tag {
  std::string_view name;
  std::optional<std::string_view> property, metaName, content;
};

// Reads the start tag whose name begins at `pos` up to its '>'; returns the position after it, or
// nullopt when the page ends first (the parser then drops the tag).
std::optional<size_t> ReadTag(std::string_view html, size_t pos, Tag* tag) {
  const size_t nameStart = pos;
  while (pos < html.size() && !IsSpace(html[pos]) && html[pos] != '/' && html[pos] != '>')
    ++pos;
  *tag = Tag{html.substr(nameStart, pos - nameStart), {}, {}, {}};
  for (;;) {
    while (pos < html.size() && (IsSpace(html[pos]) || html[pos] == '/'))
      ++pos;
    if (pos >= html.size()) return std::nullopt;
    if (html[pos] == '>') return pos + 1;
    const size_t keyStart = pos;
    ++pos;  // an attribute name may begin with '=' as the tokenizer reads it
    while (pos < html.size() && !IsSpace(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
           html[pos] != '=')
      ++pos;
    const std::string_view key = html.substr(keyStart, pos - keyStart);
    while (pos < html.size() && IsSpace(html[pos]))
      ++pos;
    std::string_view value;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && IsSpace(html[pos]))
        ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos++];
        const size_t end = html.find(quote, pos);
        if (end == std::string_view::npos) return std::nullopt;
        value = html.substr(pos, end - pos);
        pos = end + 1;
      } else {
        const size_t valueStart = pos;
        while (pos < html.size() && !IsSpace(html[pos]) && html[pos] != '>')
          ++pos;
        value = html.substr(valueStart, pos - valueStart);
      }
    }
    std::optional<std::string_view>* slot = EqualsNoCase(key, "property")  ? &tag->property
                                            : EqualsNoCase(key, "name")    ? &tag->metaName
                                            : EqualsNoCase(key, "content") ? &tag->content
                                                                           : nullptr;
    if (slot != nullptr && !slot->has_value()) *slot = value;
  }
}

// The name that follows an author marker: the text after it in the same run of text, or, when
// that holds nothing, the first text after it (the name is often a link of its own). It ends at
// the next tag, line break, tab, run of spaces or separator bar.
std::string AuthorAfterMarker(std::string_view html, size_t pos) {
  const std::string_view rest = html.substr(pos, std::min(kAuthorLookahead, html.size() - pos));
  size_t i = 0;
  // Leading white space (no-break spaces and their reference too) and tags are stepped over.
  for (;;) {
    if (i < rest.size() && IsSpace(rest[i])) {
      ++i;
    } else if (rest.substr(i, 2) == "\xC2\xA0" || rest.substr(i, 3) == "\xE3\x80\x80") {
      i += rest[i] == '\xC2' ? 2 : 3;
    } else if (StartsWithNoCase(rest, i, "&nbsp;")) {
      i += 6;
    } else if (i < rest.size() && rest[i] == '<') {
      const size_t close = rest.find('>', i);
      if (close == std::string_view::npos) return {};
      i = close + 1;
    } else {
      break;
    }
  }
  size_t end = i;
  while (end < rest.size()) {
    const char c = rest[end];
    if (c == '<' || c == '\r' || c == '\n' || c == '\t' || c == '|') break;
    // A space ends the name where Chinese text meets it ("张三 更新时间"), not inside a Latin one.
    if (c == ' ' && (end + 1 == rest.size() || rest[end + 1] == ' ' ||
                     static_cast<unsigned char>(rest[end + 1]) >= 0x80 ||
                     (end > i && static_cast<unsigned char>(rest[end - 1]) >= 0x80)))
      break;
    const std::string_view tail = rest.substr(end);
    if (tail.starts_with("\xC2\xA0") || tail.starts_with("\xE3\x80\x80") ||
        tail.starts_with("\xEF\xBD\x9C") || StartsWithNoCase(tail, 0, "&nbsp;"))
      break;
    ++end;
  }
  return Clean(rest.substr(i, end - i), kMaxAuthorBytes);
}

// The position just past the element's end tag "</name", or the end of the page: the content of
// script, style and the like is not the page's text.
size_t SkipRawText(std::string_view html, size_t pos, std::string_view name) {
  for (;;) {
    const size_t close = html.find("</", pos);
    if (close == std::string_view::npos) return html.size();
    if (StartsWithNoCase(html, close + 2, name)) return close + 2;
    pos = close + 2;
  }
}

bool IsRawText(std::string_view name) {
  static constexpr std::string_view kRaw[] = {"script",   "style",   "textarea", "title",
                                              "xmp",      "iframe",  "noembed",  "noframes",
                                              "template", "noscript"};
  for (const std::string_view word : kRaw) {
    if (EqualsNoCase(name, word)) return true;
  }
  return false;
}

}  // namespace

PageBookDetails ReadPageBookDetails(std::string_view html) {
  std::string ogAuthor, metaAuthor, ogDescription, metaDescription, ogImage;
  size_t markerAt = std::string_view::npos;  // the first author marker in the page's text

  Tag tag;
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t open = html.find('<', pos);
    const size_t textEnd = open == std::string_view::npos ? html.size() : open;
    if (markerAt == std::string_view::npos) {
      const std::string_view text = html.substr(pos, textEnd - pos);
      for (const std::string_view marker : kAuthorMarkers) {
        const size_t at = text.find(marker);
        if (at != std::string_view::npos &&
            (markerAt == std::string_view::npos || pos + at + marker.size() < markerAt))
          markerAt = pos + at + marker.size();
      }
    }
    if (open == std::string_view::npos) break;
    pos = open + 1;
    if (html.substr(pos).starts_with("!--")) {
      const size_t close = html.find("-->", pos + 3);
      pos = close == std::string_view::npos ? html.size() : close + 3;
    } else if (pos < html.size() && (html[pos] == '!' || html[pos] == '?' || html[pos] == '/')) {
      const size_t close = html.find('>', pos);
      pos = close == std::string_view::npos ? html.size() : close + 1;
    } else if (pos < html.size() && IsAsciiLetter(html[pos])) {
      const std::optional<size_t> after = ReadTag(html, pos, &tag);
      if (!after) break;
      pos = *after;
      if (IsRawText(tag.name)) {
        pos = SkipRawText(html, pos, tag.name);
      } else if (EqualsNoCase(tag.name, "meta")) {
        const std::string_view property = tag.property.value_or("");
        const std::string_view name = tag.metaName.value_or("");
        const std::string_view content = tag.content.value_or("");
        auto take = [&](std::string& field, bool matches) {
          if (matches && field.empty()) field = Clean(content, kMaxValueBytes);
        };
        take(ogAuthor, EqualsNoCase(property, "og:novel:author"));
        take(metaAuthor, EqualsNoCase(name, "author"));
        take(ogDescription, EqualsNoCase(property, "og:description"));
        take(metaDescription, EqualsNoCase(name, "description"));
        take(ogImage, EqualsNoCase(property, "og:image"));
      }
    }
  }

  PageBookDetails details;
  details.author = !ogAuthor.empty() ? ogAuthor : metaAuthor;
  if (details.author.empty() && markerAt != std::string_view::npos)
    details.author = AuthorAfterMarker(html, markerAt);
  if (details.author.size() > kMaxAuthorBytes)
    details.author = Clean(details.author, kMaxAuthorBytes);
  details.description = !ogDescription.empty() ? ogDescription : metaDescription;
  details.coverAddress = ogImage;
  return details;
}
