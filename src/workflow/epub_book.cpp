#include "workflow/epub_book.h"

#include <zip.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>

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
// line had no indent keeps none, and a blank line keeps its height.
const char kStylesheet[] =
    "body { margin: 0 0.5em; line-height: 1.8; text-align: justify; }\n"
    "h1 { font-size: 1.4em; line-height: 1.4; text-align: center; margin: 1em 0 1.2em; }\n"
    "p { margin: 0 0 0.3em; text-indent: 2em; }\n"
    "p.flush { text-indent: 0; }\n"
    "p.blank { margin: 0; text-indent: 0; }\n"
    "nav ol { list-style-type: none; padding-left: 0; }\n";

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

std::string PackageDocument(const EpubBook& book, const std::string& title,
                            const std::string& identifier) {
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"bookid\" xml:lang=\"zh-CN\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"bookid\">" +
      identifier + "</dc:identifier>\n<dc:title>" + Escaped(title) +
      "</dc:title>\n<dc:language>zh-CN</dc:language>\n"
      "<meta property=\"dcterms:modified\">" +
      UtcNow() +
      "</meta>\n</metadata>\n<manifest>\n"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n"
      "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
      "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
  for (size_t i = 0; i < book.documents.size(); ++i) {
    opf += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + ChapterFileName(i) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  opf += "</manifest>\n<spine toc=\"ncx\">\n";
  for (size_t i = 0; i < book.documents.size(); ++i)
    opf += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
  opf += "</spine>\n</package>\n";
  return opf;
}

std::string NavDocument(const EpubBook& book) {
  static const std::string contents = "目录";
  std::string nav = kXhtmlHead + contents + kXhtmlAfterTitle +
                    "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + contents + "</h1>\n<ol>\n";
  for (size_t i = 0; i < book.headings.size(); ++i) {
    nav += "<li><a href=\"" + ChapterFileName(i) + "\">";
    AppendEscaped(nav, book.headings[i]);
    nav += "</a></li>\n";
  }
  nav += "</ol>\n</nav>\n</body>\n</html>\n";
  return nav;
}

std::string NcxDocument(const EpubBook& book, const std::string& title,
                        const std::string& identifier) {
  std::string ncx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" "
      "xml:lang=\"zh-CN\">\n<head>\n<meta name=\"dtb:uid\" content=\"" +
      identifier +
      "\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
      "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
      "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>" +
      Escaped(title) + "</text></docTitle>\n<navMap>\n";
  for (size_t i = 0; i < book.headings.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    ncx += "<navPoint id=\"n" + n + "\" playOrder=\"" + n + "\"><navLabel><text>";
    AppendEscaped(ncx, book.headings[i]);
    ncx += "</text></navLabel><content src=\"" + ChapterFileName(i) + "\"/></navPoint>\n";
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
  for (size_t i = first + 1; i < lines.size(); ++i) {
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

std::string EpubContainer(const EpubBook& book, const Text& bookTitle) {
  if (book.documents.empty()) return {};
  std::string title = XmlCharactersOnly(GbkToUtf8(bookTitle));
  for (char& c : title) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // The metadata must name the book; a title with nothing to show gets a stand-in.
  if (TrimSpaces(title).empty()) title = "未命名";
  const std::string identifier = "urn:uuid:" + NewUuid();

  const std::string mimetype = "application/epub+zip";
  const std::string opf = PackageDocument(book, title, identifier);
  const std::string nav = NavDocument(book);
  const std::string ncx = NcxDocument(book, title, identifier);
  const std::string css = kStylesheet;
  const std::string container = kContainerXml;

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
            AddEntry(archive, "EPUB/style.css", css, false);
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
