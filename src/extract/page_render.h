// The two ways a page's markup becomes text, for HtmlToText and its tests. Both take UTF-8 and
// give UTF-8 with CR LF breaks, by the rules of render_writer.h.
//
// Promises:
// - RenderPageTree parses any markup into the HTML parser's tree, with its repairs of misnested
//   and unclosed tags, and renders that tree. Pages nested deeper than a browser would nest them
//   lose the excess tags first (their text stays).
// - RenderPlainPage renders straight from the tags, without building a tree, and only pages on
//   which the tree would come out as the tags are written, plus the repairs that are simple to
//   follow: implied html, head and body, unclosed paragraphs and list items, stray end tags.
//   Wherever the parser would build the tree otherwise, or the page holds anything this
//   renderer does not follow exactly, it gives nullopt; it never guesses. Any text it gives is
//   the text the parser's tree of the same markup renders to, byte for byte. (RenderPageTree
//   may first drop tags nested too deep, so the two are compared only where it drops none.)
// - Both are safe from any number of threads at once: calls share nothing but constant tables,
//   and nothing one call does is kept for the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string RenderPageTree(std::string_view utf8Html);
std::optional<std::string> RenderPlainPage(std::string_view utf8Html);
