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

struct EpubRead {
  bool ok = false;
  std::string problem;             // why reading failed
  std::vector<EpubEntry> entries;  // in the order of the archive
  std::string mimetype;            // the first entry's content
  std::string title, language, identifier, modified;
  std::vector<EpubChapter> chapters;                // in the order of the spine
  std::vector<std::string> navEntries, ncxEntries;  // link texts, in order
  std::string ncxUid;
};

EpubRead ReadEpub(const std::string& path);

// epubcheck's whole output; `clean` when it found no error and no warning.
struct EpubcheckVerdict {
  bool clean = false;
  std::string output;
};
EpubcheckVerdict RunEpubcheck(const std::string& path);
