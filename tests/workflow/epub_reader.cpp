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
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The text of every element named `name` in document order (namespaces ignored).
std::vector<std::string> TextsOf(const std::string& xml, const char* name) {
  std::vector<std::string> texts;
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == QLatin1String(name))
      texts.push_back(Utf8(reader.readElementText(QXmlStreamReader::IncludeChildElements)));
  }
  return texts;
}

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
    book.entries.push_back(
        {stat.name, stat.comp_method == ZIP_CM_STORE, stat.comp_method == ZIP_CM_DEFLATE});
  }
  bool found = false;
  if (!book.entries.empty()) book.mimetype = ReadEntry(archive, book.entries[0].name, &found);

  const std::string container = ReadEntry(archive, "META-INF/container.xml", &found);
  std::string opfPath;
  {
    QXmlStreamReader reader(QByteArray::fromStdString(container));
    while (!reader.atEnd()) {
      reader.readNext();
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
      if (name == QLatin1String("item")) {
        const std::string href = base + Utf8(a.value(QLatin1String("href")));
        hrefs[Utf8(a.value(QLatin1String("id")))] = href;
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
      } else if (name == QLatin1String("meta") &&
                 a.value(QLatin1String("property")) == QLatin1String("dcterms:modified")) {
        book.modified = Utf8(reader.readElementText());
      }
    }
    if (reader.hasError()) {
      book.problem = "package: " + reader.errorString().toStdString();
      zip_close(archive);
      return book;
    }
  }
  for (const std::string& id : spine) {
    EpubChapter chapter;
    const std::string xhtml = ReadEntry(archive, hrefs[id], &found);
    if (!found || !ReadChapter(xhtml, &chapter, &book.problem)) {
      if (book.problem.empty()) book.problem = "missing chapter " + hrefs[id];
      zip_close(archive);
      return book;
    }
    book.chapters.push_back(std::move(chapter));
  }
  book.navEntries = TextsOf(ReadEntry(archive, navPath, &found), "a");
  const std::string ncx = ReadEntry(archive, ncxPath, &found);
  book.ncxEntries = TextsOf(ncx, "text");
  // The first text is the document title; the rest are the entries.
  if (!book.ncxEntries.empty()) book.ncxEntries.erase(book.ncxEntries.begin());
  {
    QXmlStreamReader reader(QByteArray::fromStdString(ncx));
    while (!reader.atEnd()) {
      reader.readNext();
      if (reader.isStartElement() && reader.name() == QLatin1String("meta") &&
          reader.attributes().value(QLatin1String("name")) == QLatin1String("dtb:uid"))
        book.ncxUid = Utf8(reader.attributes().value(QLatin1String("content")));
    }
  }
  zip_close(archive);
  book.ok = true;
  return book;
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
  if (pipe == nullptr) return verdict;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    verdict.output.append(buffer, n);
  const int status = pclose(pipe);
  verdict.clean =
      status == 0 && verdict.output.find("No errors or warnings detected") != std::string::npos;
  return verdict;
}
