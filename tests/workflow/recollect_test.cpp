// Re-collecting the empty chapters from the chapter list's menu, end to end: the real window
// offscreen, the demo site on a loopback address, failures injected per chapter.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/chapter_review.h"
#include "app/report_model.h"
#include "pump_wait.h"
#include "workflow/app_state.h"
#include "workflow/jobs.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"
#include "workflow_fixture.h"

namespace {

using std::chrono::seconds;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecollectTest : public WorkflowTest {
 protected:
  QAction* Item() const {
    return window_->chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem"));
  }

  // Chooses the menu item with empty rows in the list: the run starts at once with every button
  // and the item disabled; waits for its end and its message box.
  MessageBoxCatcher::Seen Recollect(seconds limit = seconds(60)) {
    MessageBoxCatcher catcher;
    EXPECT_TRUE(Item()->isEnabled());
    Item()->trigger();
    EXPECT_TRUE(ButtonsEnabled(false, false, false));
    EXPECT_FALSE(Item()->isEnabled());
    const bool ended =
        PumpUntil([&] { return !catcher.seen.empty() && ButtonsEnabled(true, true, true); }, limit);
    EXPECT_TRUE(ended) << "the re-collect did not end";
    EXPECT_EQ(catcher.seen.size(), ended ? 1u : 0u);
    return catcher.seen.empty() ? MessageBoxCatcher::Seen{} : catcher.seen.front();
  }

  // The check's own count, as its message box gives it.
  QString Check() {
    MessageBoxCatcher catcher;
    CheckEmptyChapters();
    EXPECT_EQ(catcher.seen.size(), 1u);
    return catcher.seen.empty() ? QString() : catcher.seen.front().text;
  }

  void ExpectMarkedExactlyTheEmptyRows() {
    for (int row = 0; row < ListRowCount(Control::chapterList); ++row) {
      EXPECT_EQ(window_->chapterModel->Marked(row), Row(row).empty()) << "row " << row;
    }
  }

  void ExpectBoxCounts(const MessageBoxCatcher::Seen& seen, int empty) {
    EXPECT_EQ(seen.text,
              QString::fromUtf8("找到") + QString::number(empty) + QString::fromUtf8("个空章节！"));
    EXPECT_EQ(seen.title, QString::fromUtf8("找到空章节"));
    EXPECT_FALSE(seen.errorIcon);
  }

  std::string ExportAll() {
    std::error_code ignored;
    std::filesystem::remove(BookFile(), ignored);
    SelectAllChapters();
    EXPECT_EQ(Export().text, QString::fromUtf8("写出到文本成功！"));
    return ReadFile(BookFile());
  }
};

DemoSiteOptions Book(int chapters, const char* title) {
  DemoSiteOptions options;
  options.chapters = chapters;
  options.bookTitle = title;
  return options;
}

TEST_F(RecollectTest, ChaptersThatFailedMoreOftenThanTheRetriesComeBack) {
  DemoSiteOptions options = Book(200, "补采书");
  options.chapterBytes = 600;
  // 40 chapters fail their first six fetches: one more than a task's five attempts.
  auto failing = [](int n) { return n % 5 == 3; };
  for (int n = 1; n <= 200; ++n) {
    if (failing(n)) options.faults.push_back({n, DemoFailure::EmptyBody, 6});
  }
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NE(Item(), nullptr);
  EXPECT_FALSE(Item()->isEnabled());

  // After matching collectButton can be pressed, but no collection run has given rows yet.
  window_->matchButton->click();
  EXPECT_FALSE(Item()->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(true, true, false); }, seconds(60)));
  EXPECT_FALSE(Item()->isEnabled());

  window_->collectButton->click();
  EXPECT_FALSE(Item()->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(true, true, true); }, seconds(120)));
  EXPECT_TRUE(Item()->isEnabled());

  EXPECT_EQ(Check(), QString::fromUtf8("找到40个空章节！"));
  for (int n = 1; n <= 200; ++n) {
    EXPECT_EQ(Row(n - 1).empty(), failing(n)) << "chapter " << n;
    EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(n)), failing(n) ? 5 : 1) << "chapter " << n;
  }
  ExpectMarkedExactlyTheEmptyRows();

  // Ticks the user set stay as they are.
  for (int row = 0; row < 200; row += 3)
    ListSetTick(Control::chapterList, row, 1);

  ExpectBoxCounts(Recollect(), 0);
  EXPECT_EQ(appState->recollect.batchesPosted, 1);
  EXPECT_EQ(appState->recollect.tasksPosted, 40);
  ASSERT_EQ(ListRowCount(Control::chapterList), 200);
  for (int n = 1; n <= 200; ++n) {
    EXPECT_EQ(ListGetCellText(Control::chapterList, n - 1, 0), ToText(n));
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, options_)) << "chapter " << n;
    EXPECT_EQ(ListGetTick(Control::chapterList, n - 1), (n - 1) % 3 == 0 ? 1 : 0);
    // The sixth fetch fails, the seventh brings the page.
    EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(n)), failing(n) ? 7 : 1) << "chapter " << n;
  }
  ExpectMarkedExactlyTheEmptyRows();
  EXPECT_TRUE(PumpUntil(
      [&] { return window_->collectProgress->value() == window_->collectProgress->maximum(); }));
  EXPECT_TRUE(Item()->isEnabled());

  // No empty row left: the box says so at once, and nothing is fetched.
  const int requests = DemoTotalRequests(*site_);
  {
    MessageBoxCatcher catcher;
    Item()->trigger();
    ASSERT_EQ(catcher.seen.size(), 1u);
    ExpectBoxCounts(catcher.seen.front(), 0);
  }
  EXPECT_TRUE(ButtonsEnabled(true, true, true));
  EXPECT_EQ(DemoTotalRequests(*site_), requests);

  // The export is the export of a run in which nothing failed.
  const std::string recollected = ExportAll();
  std::string expected;
  for (int n = 1; n <= 200; ++n)
    expected += ExpectedChapterText(n, options_) + "\r\n";
  EXPECT_EQ(recollected, expected);
  options.faults.clear();
  UpdateDemoFaults(*site_, options);
  ASSERT_NO_FATAL_FAILURE(Collect());
  EXPECT_EQ(ExportAll(), recollected);

  // A matching run takes the item away until it ends; the rows of the last run stay.
  window_->matchButton->click();
  EXPECT_FALSE(Item()->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(true, true, true); }, seconds(60)));
  EXPECT_TRUE(Item()->isEnabled());
}

TEST_F(RecollectTest, ManyEmptyChaptersGoInBatchesAndOnlyTheyAreFetched) {
  DemoSiteOptions options = Book(1234, "大补采书");
  options.chapterBytes = 400;
  // 600 chapters come back empty for all five attempts of the run, which leaves their rows empty.
  auto empty = [](int n) { return n % 2 == 0 && n <= 1200; };
  for (int n = 1; n <= 1234; ++n) {
    if (empty(n)) options.faults.push_back({n, DemoFailure::EmptyBody, 5});
  }
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect(seconds(240)));
  EXPECT_EQ(Check(), QString::fromUtf8("找到600个空章节！"));
  ExpectMarkedExactlyTheEmptyRows();
  const int collectBatches = appState->batchesPosted;
  const int collectTasks = appState->tasksPosted;

  // Slow answers, so that the tasks of a batch are in flight together.
  options.latencyMs = 100;
  UpdateDemoFaults(*site_, options);
  ExpectBoxCounts(Recollect(seconds(120)), 0);
  EXPECT_EQ(appState->recollect.batchesPosted, 2);
  EXPECT_EQ(appState->recollect.tasksPosted, 600);
  EXPECT_LE(DemoPeakConcurrency(*site_), 500);
  // The collection run's own bookkeeping is the re-collect's business no more than the other way.
  EXPECT_EQ(appState->batchesPosted, collectBatches);
  EXPECT_EQ(appState->tasksPosted, collectTasks);
  for (int n = 1; n <= 1234; ++n) {
    ASSERT_EQ(DemoRequestCount(*site_, DemoChapterPath(n)), empty(n) ? 6 : 1) << "chapter " << n;
    ASSERT_EQ(Row(n - 1), ExpectedChapterText(n, options_)) << "chapter " << n;
  }
  ExpectMarkedExactlyTheEmptyRows();
}

TEST_F(RecollectTest, ChaptersThatNeverComeBackStayEmptyAndMarked) {
  DemoSiteOptions options = Book(8, "断章书");
  options.chapterBytes = 6000;  // chapters longer than the preview
  options.faults = {{3, DemoFailure::EmptyBody, -1},
                    {5, DemoFailure::NoAdvert, -1},
                    {8, DemoFailure::EmptyBody, -1}};
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  EXPECT_EQ(Check(), QString::fromUtf8("找到3个空章节！"));

  ExpectBoxCounts(Recollect(), 3);
  for (int n = 1; n <= 8; ++n) {
    const bool dead = n == 3 || n == 5 || n == 8;
    EXPECT_EQ(Row(n - 1), dead ? Text() : ExpectedChapterText(n, options_)) << "chapter " << n;
    EXPECT_EQ(window_->chapterModel->Marked(n - 1), dead) << "chapter " << n;
  }
  // Every attempt again for a page that never answers, and for a page without the advert line
  // from a site whose other pages carry it: that is no chapter.
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(3)), 10);
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(5)), 10);
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(8)), 10);
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(1)), 1);
  EXPECT_TRUE(Item()->isEnabled());
}

TEST_F(RecollectTest, ACollectedChapterReadsAsItsTextInTheTipAndTheViewer) {
  DemoSiteOptions options = Book(2, "读章书");
  options.chapterBytes = 6000;  // longer than the preview
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  ListSetTick(Control::chapterList, 1, 1);

  // Chapter 2 as the site wrote it: the heading, the line the cut advert leaves, the paragraphs.
  QStringList lines{QString::fromStdString(DemoChapterHeading(2)), QString()};
  for (const std::string& paragraph : DemoChapterParagraphs(2, options_))
    lines << QStringLiteral("    ") + QString::fromStdString(paragraph);
  ASSERT_GT(lines.size(), 20);

  // Resting the mouse on the row shows its first lines, each cut to the preview's width, and an
  // ellipsis for the rest.
  QWidget* viewport = window_->chapterList->viewport();
  const QPoint at = window_->chapterList->visualRect(window_->chapterModel->index(1, 1)).center();
  QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &hover);
  QLabel* preview = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QStringLiteral("chapterPreview") && top->isVisible())
      preview = qobject_cast<QLabel*>(top);
  }
  ASSERT_NE(preview, nullptr);
  const QStringList shown = preview->text().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), kPreviewLines + 1);
  for (int i = 0; i < kPreviewLines; ++i) {
    const QString& line = shown[i];
    const bool cut = line.endsWith(QChar(0x2026)) && line != lines[i];
    EXPECT_TRUE(cut ? lines[i].startsWith(line.chopped(1)) : line == lines[i]) << i;
  }
  EXPECT_EQ(shown.back(), QString(QChar(0x2026)));
  preview->hide();

  QDialog* viewer = OpenChapterViewer(*window_, 1);
  ASSERT_NE(viewer, nullptr);
  // The reader sets it out as a book: the heading, then each paragraph indented by two
  // ideographic spaces in place of the site's four ASCII spaces.
  QStringList page{lines[0], lines[1]};
  for (qsizetype i = 2; i < lines.size(); ++i)
    page << QString(2, QChar(0x3000)) + lines[i].mid(4);
  EXPECT_EQ(viewer->windowTitle(), lines.front());
  EXPECT_EQ(viewer->findChild<QPlainTextEdit*>()->toPlainText(),
            page.join(QLatin1Char('\n')) + QStringLiteral("\n"));
  viewer->close();
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 1);
  EXPECT_EQ(Row(1), ExpectedChapterText(2, options_));
}

}  // namespace
