/*
 * Reads an EPUB file back into an EpubRead so tests can check what a book holds. ReadEpub opens
 * the zip with libzip and records each entry's name and compression. It finds the package document
 * through META-INF/container.xml and parses it for metadata, manifest and spine. It then reads the
 * nav and NCX documents for the tables of contents and landmarks. Spine documents before the
 * bodymatter landmark are kept raw as front matter and the rest are parsed as chapters; any
 * failure sets problem and leaves ok false. RunEpubcheck pipes a file through the epubcheck jar.
 */
#include "epub_reader.h"

#include <zip.h>

#include <QString>
#include <QXmlStreamReader>
#include <cstdio>
#include <map>

namespace {

// The content of entry `name`, or empty with `found` false.
std::string ReadEntry(zip_t* archive, const std::string& name, bool* found) {
  *found = false;
  zip_stat_t stat;
  if (zip_stat(archive, name.c_str(), 0, &stat) != 0) return {};
  zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
  if (file == nullptr) return {};
  // The buffer is sized from the entry's stat size, and any read shorter than that counts as not
  // found, so a truncated entry never comes back as partial content.
  std::string content(stat.size, '\0');
  const zip_int64_t n = zip_fread(file, content.data(), stat.size);
  zip_fclose(file);
  if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) return {};
  *found = true;
  return content;
}

std::string Utf8(QStringView text) {
  return text.toString().toStdString();
}

// The directory part of a path inside the container, with its trailing slash.
std::string Folder(const std::string& path) {
  // For example, "EPUB/package.opf" gives "EPUB/"; a path with no slash gives "", so its hrefs
  // resolve against the container's root.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// epub:type attributes are matched by this namespace URI, not by their prefix.
constexpr char kOps[] = "http://www.idpf.org/2007/ops";

// One entry of a table of contents while it is read: its label and the entries it holds.
struct TocFrame {
  std::string label;
  // Set when another entry starts inside this one, which makes it a group rather than a leaf.
  bool holdsOthers = false;
  // Labels of the leaves directly inside this entry; a group nested in a group is not added here.
  std::vector<std::string> leaves;
};

// Ends the entry on top of `stack`: a leaf goes to `leaves` (and to the group it is in), an entry
// holding others to `groups`.
void EndTocEntry(std::vector<TocFrame>& stack, std::vector<std::string>* leaves,
                 std::vector<EpubTocGroup>* groups) {
  // Inner entries end before outer ones, so for <li>第1-100章<ol><li>第1章</li>…</ol></li> "第1章" goes
  // to leaves and to the open group, and only then does the group end as {"第1-100章", [第1章, …]}.
  // Leaves therefore stay one flat list in document order, without group labels.
  TocFrame frame = std::move(stack.back());
  stack.pop_back();
  if (frame.holdsOthers) {
    groups->push_back({frame.label, frame.leaves});
  } else {
    leaves->push_back(frame.label);
    if (!stack.empty()) stack.back().leaves.push_back(frame.label);
  }
}

// The toc nav's entries and groups, the landmarks, and the path the bodymatter landmark leads to.
void ReadNav(const std::string& xml, const std::string& base, EpubRead* book,
             std::string* bodyPath) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  // Names the nav element that is open ("toc", "landmarks" or other), so an a or li is read only
  // for the nav it sits in.
  std::string navType;
  std::vector<TocFrame> stack;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      const QStringView name = reader.name();
      const QXmlStreamAttributes a = reader.attributes();
      if (name == QLatin1String("nav")) {
        navType = Utf8(a.value(QLatin1String(kOps), QLatin1String("type")));
      } else if (navType == "toc" && name == QLatin1String("li")) {
        if (!stack.empty()) stack.back().holdsOthers = true;
        stack.emplace_back();
      } else if (navType == "toc" && name == QLatin1String("a") && !stack.empty()) {
        // IncludeChildElements reads to the a's end tag, so text inside nested elements is part of
        // the label.
        stack.back().label = Utf8(reader.readElementText(QXmlStreamReader::IncludeChildElements));
      } else if (navType == "landmarks" && name == QLatin1String("a")) {
        const std::string type = Utf8(a.value(QLatin1String(kOps), QLatin1String("type")));
        book->landmarks.push_back(type);
        // Joined with the package's folder, the same way spine paths are built, so it can be
        // compared with them in ReadEpub.
        if (type == "bodymatter") *bodyPath = base + Utf8(a.value(QLatin1String("href")));
      }
    } else if (reader.isEndElement()) {
      // The nav's end tag clears the type before the li test below, so nothing after this nav is
      // taken as toc.
      if (reader.name() == QLatin1String("nav")) navType.clear();
      if (navType == "toc" && reader.name() == QLatin1String("li") && !stack.empty())
        EndTocEntry(stack, &book->navEntries, &book->navGroups);
    }
  }
}

void ReadNcx(const std::string& xml, EpubRead* book) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  std::vector<TocFrame> stack;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      const QStringView name = reader.name();
      if (name == QLatin1String("navPoint")) {
        if (!stack.empty()) stack.back().holdsOthers = true;
        stack.emplace_back();
      } else if (name == QLatin1String("text") && !stack.empty()) {
        stack.back().label = Utf8(reader.readElementText());
      } else if (name == QLatin1String("docAuthor")) {
        // Moves onto docAuthor's child element so that readElementText returns the author string
        // itself.
        reader.readNextStartElement();
        book->ncxAuthor = Utf8(reader.readElementText());
      } else if (name == QLatin1String("meta") &&
                 reader.attributes().value(QLatin1String("name")) == QLatin1String("dtb:uid")) {
        book->ncxUid = Utf8(reader.attributes().value(QLatin1String("content")));
      }
    } else if (reader.isEndElement() && reader.name() == QLatin1String("navPoint") &&
               !stack.empty()) {
      EndTocEntry(stack, &book->ncxEntries, &book->ncxGroups);
    }
  }
}

// Each h1 replaces the heading and each p appends a paragraph with its class; an XML error fails
// the chapter with a "chapter: " problem.
bool ReadChapter(const std::string& xml, EpubChapter* chapter, std::string* problem) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    if (reader.name() == QLatin1String("h1")) {
      chapter->heading = Utf8(reader.readElementText(QXmlStreamReader::IncludeChildElements));
    } else if (reader.name() == QLatin1String("p")) {
      EpubParagraph p;
      p.cls = Utf8(reader.attributes().value(QLatin1String("class")));
      p.text = Utf8(reader.readElementText(QXmlStreamReader::IncludeChildElements));
      chapter->paragraphs.push_back(p);
    }
  }
  if (reader.hasError()) {
    *problem = "chapter: " + reader.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace

EpubRead ReadEpub(const std::string& path) {
  EpubRead book;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    book.problem = "not a zip archive";
    return book;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    // Kept in archive index order, so the first item is the entry a reader finds first.
    book.entries.push_back(
        {stat.name, stat.comp_method == ZIP_CM_STORE, stat.comp_method == ZIP_CM_DEFLATE});
  }
  bool found = false;
  // Reads whichever entry comes first, whatever its name, so both its name and its content can be
  // checked.
  if (!book.entries.empty()) book.mimetype = ReadEntry(archive, book.entries[0].name, &found);

  const std::string container = ReadEntry(archive, "META-INF/container.xml", &found);
  std::string opfPath;
  {
    QXmlStreamReader reader(QByteArray::fromStdString(container));
    while (!reader.atEnd()) {
      reader.readNext();
      // If several rootfiles appear, the last one wins; a missing container.xml leaves opfPath
      // empty, and with it no package.
      if (reader.isStartElement() && reader.name() == QLatin1String("rootfile"))
        opfPath = Utf8(reader.attributes().value(QLatin1String("full-path")));
    }
  }
  const std::string opf = ReadEntry(archive, opfPath, &found);
  if (!found) {
    book.problem = "no package document";
    zip_close(archive);
    return book;
  }
  const std::string base = Folder(opfPath);
  std::map<std::string, std::string> hrefs;  // manifest id -> path in the container
  std::vector<std::string> spine;
  std::string navPath, ncxPath;
  {
    QXmlStreamReader reader(QByteArray::fromStdString(opf));
    while (!reader.atEnd()) {
      reader.readNext();
      if (!reader.isStartElement()) continue;
      const QXmlStreamAttributes a = reader.attributes();
      const QStringView name = reader.name();
      // Elements are matched by local name, so dc:title and the like match without their prefix.
      if (name == QLatin1String("item")) {
        const std::string href = base + Utf8(a.value(QLatin1String("href")));
        hrefs[Utf8(a.value(QLatin1String("id")))] = href;
        book.manifest.push_back({Utf8(a.value(QLatin1String("id"))), href,
                                 Utf8(a.value(QLatin1String("media-type"))),
                                 Utf8(a.value(QLatin1String("properties")))});
        // A substring test, so any properties value containing "nav" marks the navigation
        // document.
        if (a.value(QLatin1String("properties")).contains(QLatin1String("nav"))) navPath = href;
        if (a.value(QLatin1String("media-type")) == QLatin1String("application/x-dtbncx+xml"))
          ncxPath = href;
      } else if (name == QLatin1String("itemref")) {
        spine.push_back(Utf8(a.value(QLatin1String("idref"))));
      } else if (name == QLatin1String("title")) {
        book.title = Utf8(reader.readElementText());
      } else if (name == QLatin1String("language")) {
        book.language = Utf8(reader.readElementText());
      } else if (name == QLatin1String("identifier")) {
        book.identifier = Utf8(reader.readElementText());
      } else if (name == QLatin1String("creator")) {
        book.creator = Utf8(reader.readElementText());
      } else if (name == QLatin1String("description")) {
        book.description = Utf8(reader.readElementText());
      } else if (name == QLatin1String("source")) {
        book.source = Utf8(reader.readElementText());
      } else if (name == QLatin1String("meta") &&
                 a.value(QLatin1String("name")) == QLatin1String("cover")) {
        // The EPUB 2 cover meta holds a manifest id, which tests compare with the cover-image
        // item's id.
        book.coverMeta = Utf8(a.value(QLatin1String("content")));
      } else if (name == QLatin1String("meta") &&
                 a.value(QLatin1String("property")) == QLatin1String("dcterms:modified")) {
        book.modified = Utf8(reader.readElementText());
      }
    }
    // A malformed package stops here, before the nav, NCX or any chapter is read.
    if (reader.hasError()) {
      book.problem = "package: " + reader.errorString().toStdString();
      zip_close(archive);
      return book;
    }
  }
  std::string bodyPath;
  ReadNav(ReadEntry(archive, navPath, &found), base, &book, &bodyPath);
  ReadNcx(ReadEntry(archive, ncxPath, &found), &book);
  for (const EpubItem& item : book.manifest) {
    // Every cover-image item is read; when there are several, the last one's content is kept.
    if (item.properties.find("cover-image") != std::string::npos)
      book.coverImage = ReadEntry(archive, item.path, &found);
  }
  // With no bodymatter landmark, every spine document counts as a chapter from the start.
  bool inBody = bodyPath.empty();
  for (const std::string& id : spine) {
    // An idref missing from the manifest yields an empty path, which ReadEntry cannot find, so it
    // ends in the missing-document problem below.
    const std::string path = hrefs[id];
    book.spine.push_back(path);
    const std::string xhtml = ReadEntry(archive, path, &found);
    if (!found) {
      book.problem = "missing spine document " + path;
      zip_close(archive);
      return book;
    }
    // Set before the test below, so the bodymatter document itself is parsed as the first chapter.
    if (path == bodyPath) inBody = true;
    if (!inBody) {
      book.frontMatter.push_back(xhtml);
      continue;
    }
    EpubChapter chapter;
    if (!ReadChapter(xhtml, &chapter, &book.problem)) {
      zip_close(archive);
      return book;
    }
    book.chapters.push_back(std::move(chapter));
  }
  zip_close(archive);
  book.ok = true;
  return book;
}

std::string ReadEpubEntry(const std::string& path, const std::string& name) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return {};
  bool found = false;
  std::string content = ReadEntry(archive, name, &found);
  zip_close(archive);
  return content;
}

EpubcheckVerdict RunEpubcheck(const std::string& path) {
  EpubcheckVerdict verdict;
  // Debian's jar, run by the JVM directly: the packaged command needs a jar handler. One check
  // is short-lived work on a busy machine: the quick compiler and a single-threaded collector
  // halve its CPU time.
  std::string quoted = "'";
  for (const char c : path)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command =
      "java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -jar /usr/share/java/epubcheck.jar " + quoted +
      " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  // If the pipe cannot be opened, clean stays false and output stays empty.
  if (pipe == nullptr) return verdict;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    verdict.output.append(buffer, n);
  const int status = pclose(pipe);
  // Both conditions are needed: a zero exit status and epubcheck's summary line reporting no
  // errors or warnings.
  verdict.clean =
      status == 0 && verdict.output.find("No errors or warnings detected") != std::string::npos;
  return verdict;
}
