#include "workflow/epub_book.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>
#include <utility>

#include "platform/utc_time.h"
#include "text/codepage.h"

namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // U+3000, GBK's own indent

// What a byte may start, looked up in one step: the scans below run over every byte of a book.
constexpr unsigned char kMaybeUnwanted = 1;  // see Unwanted
constexpr unsigned char kXmlSpecial = 2;     // & < > "
constexpr unsigned char kLineBreak = 4;      // CR, LF

constexpr std::array<unsigned char, 256> ByteClasses() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 0x20; ++c)
    classes[c] = kMaybeUnwanted;
  classes['\t'] = 0;
  classes['\r'] = classes['\n'] = kLineBreak;
  classes[0x7F] = classes[0xC2] = classes[0xEF] = kMaybeUnwanted;
  classes['&'] = classes['<'] = classes['>'] = classes['"'] = kXmlSpecial;
  return classes;
}
constexpr std::array<unsigned char, 256> kByteClass = ByteClasses();

inline unsigned char ClassOf(char c) {
  return kByteClass[static_cast<unsigned char>(c)];
}

// Drops what an XHTML page cannot carry: the control characters XML 1.0 forbids (all below U+0020
// but the tab and the line breaks), the ones the HTML syntax rules out (U+007F to U+009F, UTF-8
// 7F and C2 80..C2 9F), and the two non-characters U+FFFE and U+FFFF (UTF-8 EF BF BE / EF BF BF).
inline bool Unwanted(std::string_view utf8, size_t i) {
  if ((ClassOf(utf8[i]) & kMaybeUnwanted) == 0) return false;
  const unsigned char c = static_cast<unsigned char>(utf8[i]);
  if (c < 0x20 || c == 0x7F) return true;
  if (c == 0xC2) return i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
  return i + 2 < utf8.size() && utf8[i + 1] == '\xBF' &&
         (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF');
}

// The length in bytes of the unwanted character at `i`.
size_t UnwantedLength(unsigned char lead) {
  return lead == 0xC2 ? 2 : lead == 0xEF ? 3 : 1;
}

std::string XmlCharactersOnly(std::string utf8) {
  size_t i = 0;
  while (i < utf8.size() && !Unwanted(utf8, i))
    ++i;
  if (i == utf8.size()) return utf8;  // the usual case: nothing to drop, nothing copied
  size_t kept = i;
  while (i < utf8.size()) {
    if (Unwanted(utf8, i)) {
      i += UnwantedLength(static_cast<unsigned char>(utf8[i]));
    } else {
      utf8[kept++] = utf8[i++];
    }
  }
  utf8.resize(kept);
  return utf8;
}

// The length of the indent at the start of `line`: ASCII spaces, tabs and full-width spaces.
size_t IndentLength(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
    } else if (line.substr(i, kFullWidthSpace.size()) == kFullWidthSpace) {
      i += kFullWidthSpace.size();
    } else {
      break;
    }
  }
  return i;
}

std::string_view TrimSpaces(std::string_view text) {
  text.remove_prefix(IndentLength(text));
  for (;;) {
    if (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
      text.remove_suffix(1);
    } else if (text.ends_with(kFullWidthSpace)) {
      text.remove_suffix(kFullWidthSpace.size());
    } else {
      return text;
    }
  }
}

// Escaped for element content and for attribute values in double quotes.
void AppendEscaped(std::string& out, std::string_view text) {
  for (;;) {
    // A plain loop: find_first_of looks each byte up in the set with a call of its own.
    size_t special = 0;
    while (special < text.size() && (ClassOf(text[special]) & kXmlSpecial) == 0)
      ++special;
    out.append(text.substr(0, special));
    if (special == text.size()) return;
    switch (text[special]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += "&quot;";
    }
    text.remove_prefix(special + 1);
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// Splits at CR LF, a lone CR or a lone LF; a break at the very end opens no further line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && (ClassOf(text[end]) & kLineBreak) == 0)
      ++end;
    if (end == text.size()) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

const char kXhtmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
    "xml:lang=\"zh-CN\" lang=\"zh-CN\">\n"
    "<head>\n<title>";
const char kXhtmlAfterTitle[] =
    "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n";

// Line height and a two-character first-line indent, as Chinese books are set; a paragraph whose
// line had no indent keeps none, and a blank line keeps its height. Lines are set flush to the
// start: spreading them to both edges stretches the spaces of lines that hold Latin words.
const char kStylesheet[] =
    "body { margin: 0 0.5em; line-height: 1.8; text-align: start; }\n"
    "h1 { font-size: 1.4em; line-height: 1.4; text-align: center; margin: 1em 0 1.2em; }\n"
    "p { margin: 0 0 0.3em; text-indent: 2em; }\n"
    "p.flush { text-indent: 0; }\n"
    "p.blank { margin: 0; text-indent: 0; }\n"
    "nav ol { list-style-type: none; padding-left: 0; }\n"
    "nav ol ol { padding-left: 2em; }\n"
    "div.cover { margin: 0; padding: 0; text-align: center; }\n"
    "div.cover img { max-width: 100%; max-height: 100%; }\n"
    "h1.book-title { font-size: 2em; margin: 3em 0 1em; }\n"
    "p.book-author { text-align: center; text-indent: 0; font-size: 1.2em; margin: 0 0 3em; }\n"
    "p.book-description { text-indent: 2em; }\n";

const char kContainerXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>\n";

std::string ChapterFileName(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "c%05zu.xhtml", index + 1);
  return name;
}

// `text` with every malformed UTF-8 sequence replaced by U+FFFD, as a decoder reads it.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = WellFormedUtf8Length(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// A detail as the metadata and the pages can hold it: valid UTF-8, only XML's characters, line
// breaks as spaces, trimmed.
std::string CleanDetail(std::string_view text) {
  std::string clean;
  for (const char c : XmlCharactersOnly(ValidUtf8(text))) {
    if (c == '\n' && !clean.empty() && clean.back() == ' ') continue;  // CR LF: one break
    clean += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  return std::string(TrimSpaces(clean));
}

// The first `count` characters of UTF-8 `text`, and whether anything was left over.
std::string_view FirstCharacters(std::string_view text, size_t count, bool* cut) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      ++i;
  }
  *cut = i < text.size();
  return text.substr(0, i);
}

// A cover for a book without a picture: the title, broken into short lines, and the author on a
// plain ground.
std::string DrawnCover(std::string_view title, std::string_view author) {
  constexpr size_t kPerLine = 8;
  constexpr size_t kMaxLines = 5;
  std::vector<std::string> lines;
  std::string_view rest = title;
  while (!rest.empty() && lines.size() < kMaxLines) {
    bool cut = false;
    const std::string_view line = FirstCharacters(rest, kPerLine, &cut);
    rest.remove_prefix(line.size());
    lines.emplace_back(TrimSpaces(line));
    if (lines.size() == kMaxLines && cut) lines.back() += "\xE2\x80\xA6";  // the ellipsis
  }
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"600\" height=\"800\" "
      "viewBox=\"0 0 600 800\">\n"
      "<rect x=\"0\" y=\"0\" width=\"600\" height=\"800\" fill=\"#2f4858\"/>\n"
      "<rect x=\"30\" y=\"30\" width=\"540\" height=\"740\" fill=\"none\" stroke=\"#d9c8a0\" "
      "stroke-width=\"3\"/>\n";
  const int lineHeight = 70;
  const int count = static_cast<int>(lines.size());
  int y = 320 - (count > 0 ? count - 1 : 0) * lineHeight / 2;
  for (const std::string& line : lines) {
    svg += "<text x=\"300\" y=\"" + std::to_string(y) +
           "\" font-size=\"56\" font-family=\"serif\" fill=\"#f5efe0\" "
           "text-anchor=\"middle\">";
    AppendEscaped(svg, line);
    svg += "</text>\n";
    y += lineHeight;
  }
  if (!author.empty()) {
    bool cut = false;
    std::string name(FirstCharacters(author, 16, &cut));
    if (cut) name += "\xE2\x80\xA6";
    svg +=
        "<text x=\"300\" y=\"640\" font-size=\"32\" font-family=\"serif\" fill=\"#d9c8a0\" "
        "text-anchor=\"middle\">";
    AppendEscaped(svg, name);
    svg += "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

// The cover's picture as the book carries it.
struct CoverPicture {
  std::string fileName;
  std::string mediaType;
  std::string bytes;
};

CoverPicture ChooseCover(const EpubDetails& details, const std::string& title,
                         const std::string& author) {
  const std::string_view type = CoverImageType(details.coverImage);
  if (type == "image/jpeg") return {"cover.jpg", std::string(type), details.coverImage};
  if (type == "image/png") return {"cover.png", std::string(type), details.coverImage};
  if (type == "image/gif") return {"cover.gif", std::string(type), details.coverImage};
  // WebP is known but not carried: EPUB 3.2, which readers and epubcheck follow, has no WebP among
  // its core types, and a cover-image must be one. Such a book gets the drawn cover.
  return {"cover.svg", "image/svg+xml", DrawnCover(title, author)};
}

std::string CoverPage(const CoverPicture& cover, const std::string& title) {
  std::string page = kXhtmlHead;
  AppendEscaped(page, title);
  page += kXhtmlAfterTitle;
  page += "<body>\n<div class=\"cover\"><img src=\"" + cover.fileName + "\" alt=\"";
  AppendEscaped(page, title);
  page += "\"/></div>\n</body>\n</html>\n";
  return page;
}

std::string TitlePage(const std::string& title, const std::string& author,
                      const std::string& description) {
  std::string page = kXhtmlHead;
  AppendEscaped(page, title);
  page += kXhtmlAfterTitle;
  page += "<body>\n<h1 class=\"book-title\">";
  AppendEscaped(page, title);
  page += "</h1>\n";
  if (!author.empty()) {
    page += "<p class=\"book-author\">";
    AppendEscaped(page, author);
    page += "</p>\n";
  }
  if (!description.empty()) {
    page += "<p class=\"book-description\">";
    AppendEscaped(page, description);
    page += "</p>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

// The chapters, from `first` to `last` (0-based, inclusive) of the book, as a group's label.
std::string GroupLabel(size_t first, size_t last) {
  if (first == last) return "第" + std::to_string(first + 1) + "章";
  return "第" + std::to_string(first + 1) + "-" + std::to_string(last + 1) + "章";
}

constexpr size_t kGroupSize = 100;

// The groups of the tables of contents as [first, last] pairs; one group of all for a short book,
// which the tables then list flat.
std::vector<std::pair<size_t, size_t>> ContentsGroups(size_t chapters) {
  std::vector<std::pair<size_t, size_t>> groups;
  if (chapters <= kGroupSize) {
    groups.emplace_back(0, chapters - 1);
    return groups;
  }
  for (size_t first = 0; first < chapters; first += kGroupSize)
    groups.emplace_back(first, std::min(first + kGroupSize, chapters) - 1);
  return groups;
}

std::string NewUuid() {
  std::random_device device;
  std::uint8_t b[16];
  for (size_t i = 0; i < sizeof b; i += 4) {
    const std::uint32_t r = device();
    for (size_t k = 0; k < 4; ++k)
      b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  UtcCalendarTime(now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// What the package lists and the pages say besides the chapters, cleaned for the XML.
struct FrontMatter {
  std::string title;
  std::string author;
  std::string description;
  std::string source;
  CoverPicture cover;
};

void AppendElement(std::string& out, const char* open, const std::string& text, const char* close) {
  if (text.empty()) return;
  out += open;
  AppendEscaped(out, text);
  out += close;
}

std::string PackageDocument(const EpubBook& book, const FrontMatter& front,
                            const std::string& identifier) {
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"bookid\" xml:lang=\"zh-CN\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"bookid\">" +
      identifier + "</dc:identifier>\n<dc:title>" + Escaped(front.title) +
      "</dc:title>\n<dc:language>zh-CN</dc:language>\n";
  AppendElement(opf, "<dc:creator id=\"creator\">", front.author, "</dc:creator>\n");
  AppendElement(opf, "<dc:description>", front.description, "</dc:description>\n");
  AppendElement(opf, "<dc:source>", front.source, "</dc:source>\n");
  opf += "<meta property=\"dcterms:modified\">" + UtcNow() +
         "</meta>\n"
         // Readers that predate EPUB 3 find the cover picture by this.
         "<meta name=\"cover\" content=\"cover-image\"/>\n"
         "</metadata>\n<manifest>\n"
         "<item id=\"cover-image\" href=\"" +
         front.cover.fileName + "\" media-type=\"" + front.cover.mediaType +
         "\" properties=\"cover-image\"/>\n"
         "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
         "<item id=\"titlepage\" href=\"title.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
         "properties=\"nav\"/>\n"
         "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
         "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
  for (size_t i = 0; i < book.documents.size(); ++i) {
    opf += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + ChapterFileName(i) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  opf +=
      "</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"cover\"/>\n"
      "<itemref idref=\"titlepage\"/>\n<itemref idref=\"nav\"/>\n";
  for (size_t i = 0; i < book.documents.size(); ++i)
    opf += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
  opf += "</spine>\n</package>\n";
  return opf;
}

void AppendNavEntry(std::string& nav, const EpubBook& book, size_t i) {
  nav += "<li><a href=\"" + ChapterFileName(i) + "\">";
  AppendEscaped(nav, book.headings[i]);
  nav += "</a></li>\n";
}

std::string NavDocument(const EpubBook& book) {
  static const std::string contents = "目录";
  std::string nav = kXhtmlHead + contents + kXhtmlAfterTitle +
                    "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + contents + "</h1>\n<ol>\n";
  const auto groups = ContentsGroups(book.headings.size());
  for (const auto& [first, last] : groups) {
    if (groups.size() > 1) {
      nav += "<li><a href=\"" + ChapterFileName(first) + "\">" + GroupLabel(first, last) +
             "</a>\n<ol>\n";
    }
    for (size_t i = first; i <= last; ++i)
      AppendNavEntry(nav, book, i);
    if (groups.size() > 1) nav += "</ol>\n</li>\n";
  }
  nav +=
      "</ol>\n</nav>\n"
      // Where a reader's own menu jumps: the cover, the title page, the contents, the text.
      "<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<h2>导航</h2>\n<ol>\n"
      "<li><a epub:type=\"cover\" href=\"cover.xhtml\">封面</a></li>\n"
      "<li><a epub:type=\"titlepage\" href=\"title.xhtml\">书名页</a></li>\n"
      "<li><a epub:type=\"toc\" href=\"nav.xhtml#toc\">目录</a></li>\n"
      "<li><a epub:type=\"bodymatter\" href=\"" +
      ChapterFileName(0) + "\">正文</a></li>\n</ol>\n</nav>\n</body>\n</html>\n";
  return nav;
}

void AppendNavPoint(std::string& ncx, const std::string& id, size_t chapter, std::string_view label,
                    bool close) {
  // A group and its first chapter lead to the same page, so they share its place in the order.
  const std::string order = std::to_string(chapter + 1);
  ncx += "<navPoint id=\"" + id + "\" playOrder=\"" + order + "\"><navLabel><text>";
  AppendEscaped(ncx, label);
  ncx += "</text></navLabel><content src=\"" + ChapterFileName(chapter) + "\"/>";
  ncx += close ? "</navPoint>\n" : "\n";
}

std::string NcxDocument(const EpubBook& book, const FrontMatter& front,
                        const std::string& identifier) {
  const auto groups = ContentsGroups(book.headings.size());
  std::string ncx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" "
      "xml:lang=\"zh-CN\">\n<head>\n<meta name=\"dtb:uid\" content=\"" +
      identifier + "\"/>\n<meta name=\"dtb:depth\" content=\"" + (groups.size() > 1 ? "2" : "1") +
      "\"/>\n"
      "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
      "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>" +
      Escaped(front.title) + "</text></docTitle>\n";
  AppendElement(ncx, "<docAuthor><text>", front.author, "</text></docAuthor>\n");
  ncx += "<navMap>\n";
  for (size_t g = 0; g < groups.size(); ++g) {
    const auto [first, last] = groups[g];
    if (groups.size() > 1)
      AppendNavPoint(ncx, "g" + std::to_string(g + 1), first, GroupLabel(first, last), false);
    for (size_t i = first; i <= last; ++i)
      AppendNavPoint(ncx, "n" + std::to_string(i + 1), i, book.headings[i], true);
    if (groups.size() > 1) ncx += "</navPoint>\n";
  }
  ncx += "</navMap>\n</ncx>\n";
  return ncx;
}

// zlib's fastest level: a book of 50 MB of text compresses several times faster than at the
// default level, into a file hardly larger.
constexpr zip_uint32_t kDeflateLevel = 1;

// Adds `data`, which must outlive the archive's closing, as entry `name`; false on failure.
bool AddEntry(zip_t* archive, const char* name, const std::string& data, bool stored) {
  zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  const zip_uint64_t at = static_cast<zip_uint64_t>(index);
  return stored ? zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) == 0
                : zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) == 0;
}

// The finished archive's bytes, read out of the buffer it was written to.
std::string ReadSource(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return {};
  if (zip_source_open(source) != 0) return {};
  std::string bytes(stat.size, '\0');
  const zip_int64_t read = zip_source_read(source, bytes.data(), stat.size);
  zip_source_close(source);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return {};
  return bytes;
}

}  // namespace

bool AddEpubChapter(EpubBook& book, const Text& chapter) {
  const std::string text = XmlCharactersOnly(GbkToUtf8(chapter));
  const std::vector<std::string_view> lines = Lines(text);
  size_t first = 0;
  while (first < lines.size() && TrimSpaces(lines[first]).empty())
    ++first;
  if (first == lines.size()) return false;

  const std::string_view heading = TrimSpaces(lines[first]);
  std::string doc;
  doc.reserve(text.size() + text.size() / 8 + 512);
  doc += kXhtmlHead;
  AppendEscaped(doc, heading);
  doc += kXhtmlAfterTitle;
  doc += "<body>\n<h1>";
  AppendEscaped(doc, heading);
  doc += "</h1>\n";
  // The heading's own margin stands for the blank lines a site sets under it.
  size_t next = first + 1;
  while (next < lines.size() && TrimSpaces(lines[next]).empty())
    ++next;
  for (size_t i = next; i < lines.size(); ++i) {
    const size_t indent = IndentLength(lines[i]);
    const std::string_view rest = lines[i].substr(indent);
    if (rest.empty()) {
      doc += "<p class=\"blank\"><br/></p>\n";
      continue;
    }
    doc += indent > 0 ? "<p>" : "<p class=\"flush\">";
    AppendEscaped(doc, rest);
    doc += "</p>\n";
  }
  doc += "</body>\n</html>\n";
  book.documents.push_back(std::move(doc));
  book.headings.emplace_back(heading);
  return true;
}

std::string_view CoverImageType(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxCoverBytes) return {};
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  return {};
}

std::string EpubContainer(const EpubBook& book, const Text& bookTitle, const EpubDetails& details) {
  if (book.documents.empty()) return {};
  FrontMatter front;
  // The title as given, but for what XML cannot hold and its line breaks.
  front.title = XmlCharactersOnly(GbkToUtf8(bookTitle));
  for (char& c : front.title) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // The metadata must name the book; a title with nothing to show gets a stand-in.
  if (TrimSpaces(front.title).empty()) front.title = "未命名";
  front.author = CleanDetail(details.author);
  front.description = CleanDetail(details.description);
  front.source = CleanDetail(details.source);
  front.cover = ChooseCover(details, front.title, front.author);
  const std::string identifier = "urn:uuid:" + NewUuid();

  const std::string mimetype = "application/epub+zip";
  const std::string opf = PackageDocument(book, front, identifier);
  const std::string nav = NavDocument(book);
  const std::string ncx = NcxDocument(book, front, identifier);
  const std::string css = kStylesheet;
  const std::string container = kContainerXml;
  const std::string coverPage = CoverPage(front.cover, front.title);
  const std::string titlePage = TitlePage(front.title, front.author, front.description);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    zip_error_fini(&error);
    return {};
  }
  // Kept past the archive's closing, which writes into it, so that its bytes can be read out.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    return {};
  }
  // A reader finds the type in the first entry's bytes, so it comes first and uncompressed.
  bool ok = AddEntry(archive, "mimetype", mimetype, true) &&
            AddEntry(archive, "META-INF/container.xml", container, false) &&
            AddEntry(archive, "EPUB/package.opf", opf, false) &&
            AddEntry(archive, "EPUB/nav.xhtml", nav, false) &&
            AddEntry(archive, "EPUB/toc.ncx", ncx, false) &&
            AddEntry(archive, "EPUB/style.css", css, false) &&
            AddEntry(archive, ("EPUB/" + front.cover.fileName).c_str(), front.cover.bytes, false) &&
            AddEntry(archive, "EPUB/cover.xhtml", coverPage, false) &&
            AddEntry(archive, "EPUB/title.xhtml", titlePage, false);
  for (size_t i = 0; ok && i < book.documents.size(); ++i) {
    ok = AddEntry(archive, ("EPUB/" + ChapterFileName(i)).c_str(), book.documents[i], false);
  }
  if (!ok) {
    zip_discard(archive);
    zip_source_free(buffer);
    return {};
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    return {};
  }
  std::string bytes = ReadSource(buffer);
  zip_source_free(buffer);
  return bytes;
}
