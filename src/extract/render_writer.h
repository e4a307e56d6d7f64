// The rules both page renderers share: which elements render nothing, which ask for line breaks
// around themselves, and the writer that turns text and break requests into lines.
//
// Promises: the writer gives the same output whether a text arrives whole or in pieces, so a
// renderer may hand it a text node in as many runs as it likes. Everything here is per call;
// nothing is shared between threads.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace html_render {

// Elements whose content is never rendered, wherever they stand.
inline bool IsSkippedTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
      return true;
    default:
      return false;
  }
}

// Line breaks an element asks for before and after itself.
inline int BreaksAround(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
      return 2;
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
      return 1;
    default:
      return 0;
  }
}

inline bool KeepsWhiteSpace(GumboTag tag) {
  return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_XMP ||
         tag == GUMBO_TAG_PLAINTEXT;
}

inline bool IsCollapsible(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Writes UTF-8 text with CR LF breaks. Line breaks that blocks ask for are held back until
// content follows, so none is written at the start or the end, and the larger of two adjacent
// requests wins; the breaks that <br> already wrote count towards a request.
class Writer {
 public:
  void Reserve(size_t bytes) { out.reserve(bytes); }

  void RequestBreaks(int count) {
    pendingBreaks = std::max(pendingBreaks, count);
    pendingSpace = false;
  }

  void LineBreak() {
    FlushBreaks();
    out += "\r\n";
    ++trailingBreaks;
    lineHasContent = false;
    pendingSpace = false;
  }

  void Tab() {
    FlushBreaks();
    out += '\t';
    trailingBreaks = 0;
    lineHasContent = false;  // the next cell's leading white space is dropped like a line's
    pendingSpace = false;
  }

  void Flowing(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
      if (IsCollapsible(text[pos])) {
        if (lineHasContent) pendingSpace = true;
        ++pos;
        continue;
      }
      size_t end = pos;
      while (end < text.size() && !IsCollapsible(text[end]))
        ++end;
      FlushBreaks();
      if (pendingSpace && lineHasContent) out += ' ';
      pendingSpace = false;
      out.append(text, pos, end - pos);
      lineHasContent = true;
      trailingBreaks = 0;
      pos = end;
    }
  }

  void Preformatted(std::string_view text) {
    if (text.empty()) return;
    FlushBreaks();
    pendingSpace = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n' || c == '\r') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\r\n";
        ++trailingBreaks;
        lineHasContent = false;
      } else {
        out += c;
        trailingBreaks = 0;
        lineHasContent = true;
      }
    }
  }

  std::string Take() { return std::move(out); }

 private:
  void FlushBreaks() {
    if (pendingBreaks > 0 && !out.empty()) {
      for (int i = trailingBreaks; i < pendingBreaks; ++i)
        out += "\r\n";
      trailingBreaks = std::max(trailingBreaks, pendingBreaks);
      lineHasContent = false;
    }
    pendingBreaks = 0;
  }

  std::string out;
  int pendingBreaks = 0;
  int trailingBreaks = 0;
  bool pendingSpace = false;
  bool lineHasContent = false;
};

}  // namespace html_render
