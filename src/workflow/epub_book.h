// The book as an EPUB 3 file (with an NCX table of contents for older readers), built chapter by
// chapter from the rows' GBK texts.
//
// Promises:
// - A chapter's first line that holds a visible character is its heading and its entry in both
//   tables of contents; the lines before it are dropped. Every later line is one paragraph, its
//   text converted to UTF-8 and otherwise as in the row, except that the indent at its start
//   (ASCII spaces, tabs, full-width spaces) becomes the stylesheet's first-line indent and the
//   characters a page cannot hold (control characters other than the tab) are left out. A
//   line break is CR LF, a lone CR or a lone LF. A line with nothing after its indent is a blank
//   paragraph.
// - The container holds `mimetype` first and stored, every other entry deflated; the metadata
//   carries the title as given (or "未命名" when it holds nothing visible), language zh-CN, a
//   fresh urn:uuid identifier and the moment of `EpubContainer` as dcterms:modified.
// - Nothing throws; any thread may call these functions, each on its own `EpubBook`.
#pragma once

#include <string>
#include <vector>

#include "text/text_ops.h"

// The chapters added so far, as their finished XHTML documents.
struct EpubBook {
  std::vector<std::string> documents;
  std::vector<std::string> headings;  // UTF-8, not escaped
};

// Adds `chapter` (a row's GBK text) as the book's next chapter; false, and nothing added, when
// the text holds no visible character.
bool AddEpubChapter(EpubBook& book, const Text& chapter);

// The bytes of the .epub file for `book` under `bookTitle` (GBK); empty when the book has no
// chapter or the container could not be made.
std::string EpubContainer(const EpubBook& book, const Text& bookTitle);
