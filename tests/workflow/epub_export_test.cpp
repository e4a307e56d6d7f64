// The chapter list's 输出到EPUB through the real window: the book it writes beside the text file,
// read back and set against the text export of the same rows, its boxes, and its failures.
#include <sys/resource.h>

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "epub_reader.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "workflow/export_file.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"
#include "workflow_fixture.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text between CR LF line ends.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A line without its leading indent (ASCII spaces and full-width spaces).
std::string WithoutIndent(const std::string& line) {
  size_t i = 0;
  for (;;) {
    if (i < line.size() && line[i] == ' ') {
      ++i;
    } else if (line.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 3;
    } else {
      return line.substr(i);
    }
  }
}

class EpubExportTest : public WorkflowTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    if (!options_.bookTitle.empty()) std::filesystem::remove(EpubFile(), ignored);
    WorkflowTest::TearDown();
  }

  QAction* Item() const {
    return window_->chapterMenu->findChild<QAction*>(QStringLiteral("exportEpubItem"));
  }

  // Chooses 输出到EPUB and waits for its message box and for the export button to come back.
  MessageBoxCatcher::Seen ExportEpub() {
    MessageBoxCatcher catcher;
    EXPECT_TRUE(Item()->isEnabled());
    Item()->trigger();
    EXPECT_FALSE(window_->exportButton->isEnabled());
    EXPECT_FALSE(Item()->isEnabled());
    const bool shown = PumpUntil([&] { return !catcher.seen.empty(); }, std::chrono::seconds(30));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(PumpUntil([&] { return window_->exportButton->isEnabled(); }));
    EXPECT_TRUE(Item()->isEnabled());
    return shown ? catcher.seen.front() : MessageBoxCatcher::Seen{};
  }

  std::string EpubFile() const {
    return BookFilePath(ProgramDirectory(), Utf8ToAnsi(options_.bookTitle), ".epub");
  }
};

TEST_F(EpubExportTest, TheBookHoldsTheTickedChaptersAsTheTextExportDoes) {
  DemoSiteOptions options;
  options.chapters = 5;
  options.bookTitle = "书<&>\"'名 &amp;";
  // Chapter 3 comes back empty: its ticked row is left out of the book.
  options.faults = {{3, DemoFailure::NoAdvert, -1}};
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  ASSERT_EQ(Row(2), "");
  SelectAllChapters();

  const MessageBoxCatcher::Seen seen = ExportEpub();
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到EPUB成功！"));
  EXPECT_EQ(seen.title, QString::fromUtf8("提示"));
  EXPECT_FALSE(seen.errorIcon);
  EXPECT_TRUE(PumpUntil(
      [&] { return window_->collectProgress->value() == window_->collectProgress->maximum(); }));

  const EpubRead book = ReadEpub(EpubFile());
  ASSERT_TRUE(book.ok) << book.problem;
  // The title as the caption shows it, after the product's part and the dashes.
  const QString caption = window_->windowTitle();
  EXPECT_EQ(book.title,
            caption.mid(caption.indexOf(QStringLiteral("----------")) + 10).toStdString());
  ASSERT_EQ(book.chapters.size(), 4u);
  const int chapters[] = {1, 2, 4, 5};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(book.chapters[i].heading, DemoChapterHeading(chapters[i]));

  // The text export of the same rows, line for line: each line that holds anything is, in order,
  // a heading or a paragraph of the book, its indent the stylesheet's.
  const MessageBoxCatcher::Seen txt = Export();
  ASSERT_EQ(txt.text, QString::fromUtf8("写出到文本成功！"));
  std::vector<std::string> fromTxt;
  for (const std::string& line : CrLfLines(GbkToUtf8(ReadFile(BookFile())))) {
    if (!WithoutIndent(line).empty()) fromTxt.push_back(WithoutIndent(line));
  }
  std::vector<std::string> fromEpub;
  for (const EpubChapter& chapter : book.chapters) {
    fromEpub.push_back(chapter.heading);
    for (const EpubParagraph& p : chapter.paragraphs) {
      if (!p.text.empty()) fromEpub.push_back(p.text);
    }
  }
  EXPECT_EQ(fromEpub, fromTxt);

  const EpubcheckVerdict verdict = RunEpubcheck(EpubFile());
  EXPECT_TRUE(verdict.clean) << verdict.output;
}

TEST_F(EpubExportTest, NothingToWriteAndFailedWritesSaySoAndKeepTheOldBook) {
  DemoSiteOptions options;
  options.chapters = 3;
  options.bookTitle = "残书";
  options.faults = {{1, DemoFailure::NoAdvert, -1}, {3, DemoFailure::NoAdvert, -1}};
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  std::filesystem::remove(EpubFile());

  // Nothing ticked: the text export's own box, and no file.
  MessageBoxCatcher::Seen seen = ExportEpub();
  EXPECT_EQ(seen.text, QString::fromUtf8("请先选择小说章节再输出文本！"));
  EXPECT_EQ(seen.title, QString::fromUtf8("提示"));
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_FALSE(std::filesystem::exists(EpubFile()));

  // Only empty chapters ticked: no book to write.
  ListSetTick(Control::chapterList, 0, 1);
  ListSetTick(Control::chapterList, 2, 1);
  seen = ExportEpub();
  EXPECT_EQ(seen.text, QString::fromUtf8("所选章节都是空章节！"));
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_FALSE(std::filesystem::exists(EpubFile()));

  SelectAllChapters();
  seen = ExportEpub();
  ASSERT_EQ(seen.text, QString::fromUtf8("写出到EPUB成功！"));
  const std::string written = ReadFile(EpubFile());
  ASSERT_EQ(ReadEpub(EpubFile()).chapters.size(), 1u);

  // A write that fails (the file-size limit stands in for a full disk) says so and keeps the book.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  seen = ExportEpub();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到EPUB失败！"));
  EXPECT_EQ(seen.title, QString::fromUtf8("提示"));
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_EQ(ReadFile(EpubFile()), written);
}

// The same name rule as the text export: a title that reads as a path names a book in the
// program's directory.
TEST_F(EpubExportTest, TitleThatIsAPathWritesItsBookInTheProgramDirectory) {
  DemoSiteOptions options;
  options.chapters = 2;
  options.bookTitle = "../逃出";
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  SelectAllChapters();
  const MessageBoxCatcher::Seen seen = ExportEpub();
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到EPUB成功！"));
  EXPECT_FALSE(seen.errorIcon);
  EXPECT_FALSE(std::filesystem::exists(ProgramDirectory() + "/../逃出.epub"));
  EXPECT_EQ(EpubFile(), ProgramDirectory() + "/..／逃出.epub");
  EXPECT_TRUE(std::filesystem::exists(EpubFile()));
}

// What the contents page said goes into the book: its author, description and address, and the
// cover picture its address serves, fetched once at the export; when that address answers 404 or
// with a page that is no picture, the book gets the cover drawn from its title and author.
TEST_F(EpubExportTest, TheBookCarriesTheContentsPageDetailsAndItsCover) {
  struct Case {
    DemoCover cover;
    const char* mediaType;
    bool epubcheck;
  };
  const Case cases[] = {
      {DemoCover::Png, "image/png", true},
      {DemoCover::NotFound, "image/svg+xml", false},
      {DemoCover::NotAnImage, "image/svg+xml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cover));
    window_.reset();
    site_.reset();
    DemoSiteOptions options;
    options.chapters = 3;
    options.bookTitle = "封面之书";
    options.cover = c.cover;
    ASSERT_NO_FATAL_FAILURE(Open(options));
    ASSERT_NO_FATAL_FAILURE(Match());
    ASSERT_NO_FATAL_FAILURE(Collect());
    // The matching run fetched the contents page only.
    EXPECT_EQ(DemoRequestCount(*site_, DemoCoverPath()), 0);
    SelectAllChapters();
    ASSERT_EQ(ExportEpub().text, QString::fromUtf8("写出到EPUB成功！"));
    EXPECT_EQ(DemoRequestCount(*site_, DemoCoverPath()), 1);

    const EpubRead book = ReadEpub(EpubFile());
    ASSERT_TRUE(book.ok) << book.problem;
    EXPECT_EQ(book.creator, DemoAuthor());
    EXPECT_EQ(book.description, DemoDescription());
    EXPECT_EQ(book.source, DemoTocUrl(*site_));
    EXPECT_EQ(book.chapters.size(), 3u);
    std::string mediaType;
    for (const EpubItem& item : book.manifest) {
      if (item.properties == "cover-image") mediaType = item.mediaType;
    }
    EXPECT_EQ(mediaType, c.mediaType);
    if (c.cover == DemoCover::Png) {
      EXPECT_EQ(book.coverImage, DemoCoverImage());
    } else {
      EXPECT_NE(book.coverImage.find(DemoAuthor()), std::string::npos);
      EXPECT_NE(book.coverImage.find("封面之书"), std::string::npos);
    }
    if (c.epubcheck) {
      const EpubcheckVerdict verdict = RunEpubcheck(EpubFile());
      EXPECT_TRUE(verdict.clean) << verdict.output;
    }
  }
}

// A page that names no cover and no author costs no request at the export, and its book leaves
// those out.
TEST_F(EpubExportTest, APageThatSaysNothingGivesABookWithoutDetails) {
  DemoSiteOptions options;
  options.chapters = 2;
  options.bookTitle = "无名之书";
  options.cover = DemoCover::None;
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  SelectAllChapters();
  ResetDemoRequestCounts(*site_);
  ASSERT_EQ(ExportEpub().text, QString::fromUtf8("写出到EPUB成功！"));
  EXPECT_EQ(DemoTotalRequests(*site_), 0);
  const EpubRead book = ReadEpub(EpubFile());
  ASSERT_TRUE(book.ok) << book.problem;
  EXPECT_NE(book.coverImage.find("<svg"), std::string::npos);
}

}  // namespace
