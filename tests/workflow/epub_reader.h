// Reading a written EPUB back, for the tests: the container's entries through libzip, the package,
// the tables of contents and the chapters through Qt's XML reader (which undoes the escaping), and
// the verdict of Debian's epubcheck on the file.
//
// Promises: any thread; nothing throws. A file that cannot be read gives `ok` false.
#pragma once

#include <string>
#include <vector>

struct EpubEntry {
  std::string name;
  bool stored = false;  // not compressed
  bool deflated = false;
};

struct EpubParagraph {
  std::string text;
  std::string cls;  // the class attribute: "", "flush" or "blank"

  bool operator==(const EpubParagraph&) const = default;
};

struct EpubChapter {
  std::string heading;  // the h1's text
  std::vector<EpubParagraph> paragraphs;
};

// An entry of a table of contents that holds others (a group of chapters).
struct EpubTocGroup {
  std::string label;
  std::vector<std::string> entries;

  bool operator==(const EpubTocGroup&) const = default;
};

struct EpubItem {
  std::string id, path, mediaType, properties;  // path: inside the container
};

struct EpubRead {
  bool ok = false;
  std::string problem;             // why reading failed
  std::vector<EpubEntry> entries;  // in the order of the archive
  std::string mimetype;            // the first entry's content
  std::string title, language, identifier, modified;
  std::string creator, description, source;  // empty when the package has none
  std::string coverMeta;                     // the content of <meta name="cover">
  std::vector<EpubItem> manifest;
  std::vector<std::string> spine;  // the paths of the spine's documents, in order
  // The spine's documents before the one the landmarks name as the text's start (bodymatter),
  // as they are written; none when the book names no start.
  std::vector<std::string> frontMatter;
  std::vector<EpubChapter> chapters;  // the rest of the spine, in order
  // The entries of both tables of contents that lead to a page and hold no others, in order; and
  // the entries that hold others, with theirs.
  std::vector<std::string> navEntries, ncxEntries;
  std::vector<EpubTocGroup> navGroups, ncxGroups;
  std::vector<std::string> landmarks;  // the landmarks' epub:type values, in order
  std::string ncxUid, ncxAuthor;
  std::string coverImage;  // the bytes of the manifest's cover-image item
};

EpubRead ReadEpub(const std::string& path);
// The content of one entry of the container; empty when it has none of that name.
std::string ReadEpubEntry(const std::string& path, const std::string& name);

// epubcheck's whole output; `clean` when it found no error and no warning.
struct EpubcheckVerdict {
  bool clean = false;
  std::string output;
};
EpubcheckVerdict RunEpubcheck(const std::string& path);
