// What a novel's contents page says about the book beyond its title: the author, a description
// and the address of a cover picture, for the e-book's metadata.
//
// Promises:
// - Input: the page as it came (UTF-8 HTML); output in UTF-8, character references decoded, runs
//   of white space folded to one space and trimmed. Anything the page does not say is empty.
// - The author is the content of <meta property="og:novel:author">, else of <meta
//   name="author">, else the text that follows "作者：" (or "作者:") in the page's text, up to the
//   end of that run of text. The description is og:description, else <meta name="description">.
//   The cover is og:image, cleaned the same way but not made absolute. The first non-empty tag of
//   each kind wins. Attribute names and the property and name values match in any letter case, in
//   any order, quoted with " or ' or not at all.
// - Reads the page in one pass without building a tree, so any input, however broken or deeply
//   nested, ends in time proportional to its length and within a fixed stack; each value is cut
//   to a bounded length at a character boundary.
// - Pure; any number of threads may call it at once.
#pragma once

#include <string>
#include <string_view>

struct PageBookDetails {
  std::string author;
  std::string description;
  std::string coverAddress;
};

PageBookDetails ReadPageBookDetails(std::string_view utf8Html);
