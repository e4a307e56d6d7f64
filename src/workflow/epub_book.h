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
//   paragraph; blank lines right after the heading make none.
// - The container holds `mimetype` first and stored, every other entry deflated; the metadata
//   carries the title as given (or "未命名" when it holds nothing visible), language zh-CN, a
//   fresh urn:uuid identifier and the moment of `EpubContainer` as dcterms:modified, and from
//   `EpubDetails` (each only when it holds something) dc:creator, dc:description and dc:source.
// - The book opens with a cover page, a title page and its contents page, then the chapters. The
//   cover is the given picture when it is a JPEG, PNG or GIF that `CoverImageType` knows (the
//   package's cover-image, with the older readers' <meta name="cover">), otherwise (a WebP
//   picture too, which EPUB 3.2 has no place for) an SVG picture drawn from the title and author.
// - Both tables of contents list every chapter; past 100 chapters they nest them in groups of 100
//   ("第1-100章", ..., the last group ending at the last chapter).
// - Nothing throws; any thread may call these functions, each on its own `EpubBook`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_ops.h"

// The chapters added so far, as their finished XHTML documents.
struct EpubBook {
  std::vector<std::string> documents;
  std::vector<std::string> headings;  // UTF-8, not escaped
};

// What the book says about itself beyond its title, in UTF-8; empty fields are left out.
struct EpubDetails {
  std::string author;
  std::string description;
  std::string source;      // the address the book was collected from
  std::string coverImage;  // a picture's bytes, as fetched
};

// A cover picture larger than this is not taken.
constexpr size_t kMaxCoverBytes = 5 * 1024 * 1024;

// The media type of a picture the book can carry as its cover, from its first bytes: JPEG, PNG,
// GIF or WebP; empty for anything else, an empty picture or one above kMaxCoverBytes.
std::string_view CoverImageType(std::string_view bytes);

// Adds `chapter` (a row's GBK text) as the book's next chapter; false, and nothing added, when
// the text holds no visible character.
bool AddEpubChapter(EpubBook& book, const Text& chapter);

// The bytes of the .epub file for `book` under `bookTitle` (GBK); empty when the book has no
// chapter or the container could not be made.
std::string EpubContainer(const EpubBook& book, const Text& bookTitle,
                          const EpubDetails& details = {});
