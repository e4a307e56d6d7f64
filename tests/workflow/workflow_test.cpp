// The whole workflow end to end: the real window offscreen, the demo site on a loopback address.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/report_model.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "workflow/app_state.h"
#include "workflow/export_file.h"
#include "workflow/jobs.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"
#include "workflow_fixture.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

DemoSiteOptions Book(int chapters, const char* title) {
  DemoSiteOptions options;
  options.chapters = chapters;
  options.bookTitle = title;
  return options;
}

TEST_F(WorkflowTest, SmallRunFillsEveryRowWithItsChapter) {
  ASSERT_NO_FATAL_FAILURE(Open(Book(30, "小书")));
  ASSERT_NO_FATAL_FAILURE(Match());

  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("Norvel小说网多线程采集器V1.0") +
                                        QString(20, u' ') + "----------" +
                                        QString::fromUtf8("小书"));
  EXPECT_EQ(window_->matchCountLabel->text(), QString::fromUtf8("已匹配章节：30个"));
  EXPECT_EQ(ListRowCount(Control::linkList), 30);
  EXPECT_EQ(ListGetCellText(Control::linkList, 0, 1), DemoChapterPath(1));
  EXPECT_EQ(GetProgressMaximum(Control::collectProgress), 130);
  EXPECT_TRUE(PumpUntil([&] { return window_->matchProgress->value() == 100; }));

  ASSERT_NO_FATAL_FAILURE(Collect());
  ASSERT_EQ(ListRowCount(Control::chapterList), 30);
  for (int n = 1; n <= 30; ++n) {
    EXPECT_EQ(ListGetCellText(Control::chapterList, n - 1, 0), ToText(n));
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, options_)) << "chapter " << n;
    EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(n)), 1);
    EXPECT_EQ(ListGetTick(Control::chapterList, n - 1), 0);
  }
  EXPECT_TRUE(PumpUntil([&] { return window_->collectProgress->value() == 130; }));
  EXPECT_EQ(appState->taskPool.State(), PoolState::Stopped);
}

TEST_F(WorkflowTest, LargeRunGoesInBatchesOfFiveHundred) {
  DemoSiteOptions options = Book(1234, "大书");
  options.chapterBytes = 400;
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect(std::chrono::seconds(240)));

  EXPECT_EQ(appState->fullBatchCount, 2);
  EXPECT_EQ(appState->remainderCount, 234);
  EXPECT_EQ(appState->batchesPosted, 3);
  EXPECT_EQ(appState->tasksPosted, 1234);
  EXPECT_LE(DemoPeakConcurrency(*site_), 500);
  ASSERT_EQ(ListRowCount(Control::chapterList), 1234);
  for (const int n : {1, 2, 499, 500, 501, 1000, 1001, 1233, 1234}) {
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, options_)) << "chapter " << n;
  }
  for (int n = 1; n <= 1234; ++n) {
    ASSERT_EQ(DemoRequestCount(*site_, DemoChapterPath(n)), 1) << "chapter " << n;
  }
}

TEST_F(WorkflowTest, RunOfNoChaptersEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open(Book(5, "空书")));
  ASSERT_NO_FATAL_FAILURE(Match());
  SetEdit(Control::filterPatternEdit, "nothing-matches-this");
  ASSERT_NO_FATAL_FAILURE(Collect(std::chrono::seconds(10)));
  EXPECT_EQ(ListRowCount(Control::chapterList), 0);
  EXPECT_TRUE(PumpUntil([&] { return window_->collectProgress->value() == 105; }));
}

TEST_F(WorkflowTest, ChaptersThatFailAtFirstComeBack) {
  DemoSiteOptions options = Book(12, "慢书");
  options.faults = {{2, DemoFailure::EmptyBody, 2},
                    {5, DemoFailure::Error500Empty, 1},
                    {7, DemoFailure::CutBody, 1},
                    {12, DemoFailure::Error503Empty, 3}};
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(Row(n - 1), ExpectedChapterText(n, options_)) << "chapter " << n;
  }
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(2)), 3);
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(5)), 2);
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(7)), 2);
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(12)), 4);
}

TEST_F(WorkflowTest, ChapterThatNeverComesBackLeavesAnEmptyRowAndTheRunEnds) {
  DemoSiteOptions options = Book(6, "断书");
  // The last chapter, so that the end of the run hangs on it.
  options.faults = {{6, DemoFailure::EmptyBody, -1}};
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(4), ExpectedChapterText(5, options_));
  EXPECT_EQ(DemoRequestCount(*site_, DemoChapterPath(6)), 5);

  MessageBoxCatcher catcher;
  CheckEmptyChapters();
  ASSERT_EQ(catcher.seen.size(), 1u);
  EXPECT_EQ(catcher.seen[0].text, QString::fromUtf8("找到1个空章节！"));
  EXPECT_EQ(catcher.seen[0].title, QString::fromUtf8("找到空章节"));
}

TEST_F(WorkflowTest, ReviewCommandsAndExport) {
  ASSERT_NO_FATAL_FAILURE(Open(Book(4, "导出书")));
  ASSERT_NO_FATAL_FAILURE(Match());
  ASSERT_NO_FATAL_FAILURE(Collect());
  std::filesystem::remove(BookFile());

  // Nothing ticked: the message, and no file.
  MessageBoxCatcher::Seen seen = Export();
  EXPECT_EQ(seen.text, QString::fromUtf8("请先选择小说章节再输出文本！"));
  EXPECT_EQ(seen.title, QString::fromUtf8("提示"));
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_FALSE(std::filesystem::exists(BookFile()));

  SelectAllChapters();
  InvertChapterTicks();
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(ListGetTick(Control::chapterList, row), 0);
  ListSetTick(Control::chapterList, 0, 1);
  ListSetTick(Control::chapterList, 2, 1);

  seen = Export();
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到文本成功！"));
  EXPECT_FALSE(seen.errorIcon);
  const std::string firstExport =
      ExpectedChapterText(1, options_) + "\r\n" + ExpectedChapterText(3, options_) + "\r\n";
  EXPECT_EQ(ReadFile(BookFile()), firstExport);
  EXPECT_TRUE(PumpUntil(
      [&] { return window_->collectProgress->value() == window_->collectProgress->maximum(); }));

  // The check counts no empty chapter here, and changes nothing.
  {
    MessageBoxCatcher catcher;
    CheckEmptyChapters();
    ASSERT_EQ(catcher.seen.size(), 1u);
    EXPECT_EQ(catcher.seen[0].text, QString::fromUtf8("找到0个空章节！"));
  }

  // Inverting ticks rows 2 and 4; a second export replaces the file with those.
  InvertChapterTicks();
  seen = Export();
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到文本成功！"));
  const std::string secondExport =
      ExpectedChapterText(2, options_) + "\r\n" + ExpectedChapterText(4, options_) + "\r\n";
  EXPECT_EQ(ReadFile(BookFile()), secondExport);

  // A write that fails (the file-size limit stands in for a full disk) says so and keeps the file.
  SelectAllChapters();
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  seen = Export();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到文本失败！"));
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_EQ(seen.title, QString::fromUtf8("提示"));
  EXPECT_EQ(ReadFile(BookFile()), secondExport);
}

// Presses `key` on every message box that opens while it lives, as a user dismissing it from the
// keyboard does, after noting what it said. A box runs its own loop, so a timer looks for it.
class BoxKey {
 public:
  explicit BoxKey(Qt::Key key) {
    QObject::connect(&timer_, &QTimer::timeout, [this, key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      QWidget* focus = QApplication::focusWidget();
      if (focus == nullptr || !box->isAncestorOf(focus)) return;
      if (pressedOn_ == box) return;
      pressedOn_ = box;
      seen << box->text();
      QTest::keyClick(focus, key);
    });
    timer_.start(10);
  }
  QStringList seen;

 private:
  QTimer timer_;
  QPointer<QMessageBox> pressedOn_;
};

// Keys alone, from 匹配 to both exports: Enter in the boxes of both panels, Space on the rows,
// Enter and Space on 输出到TXT, the menu key for 输出到EPUB, each message box dismissed by a key.
// After an export the focus is back where it started, never on 采集, where one Space would start
// a new run over the collected rows.
TEST_F(WorkflowTest, TheWholeFlowWorksWithoutAMouse) {
  ASSERT_NO_FATAL_FAILURE(Open(Book(3, "键盘书")));
  MainWindow& w = *window_;
  w.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return w.isActiveWindow(); }));

  w.tocUrlEdit->setFocus();
  QTest::keyClick(w.tocUrlEdit, Qt::Key_Return);
  EXPECT_FALSE(w.matchButton->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(true, true, false); }));
  EXPECT_EQ(ListRowCount(Control::linkList), 3);
  w.linkPatternEdit->setFocus();
  QTest::keyClick(w.linkPatternEdit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(w.matchButton->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(true, true, false); }));

  w.filterPatternEdit->setFocus();
  QTest::keyClick(w.filterPatternEdit, Qt::Key_Return);
  EXPECT_TRUE(ButtonsEnabled(false, false, false));
  ASSERT_TRUE(
      PumpUntil([&] { return ButtonsEnabled(true, true, true); }, std::chrono::seconds(60)));
  ASSERT_EQ(ListRowCount(Control::chapterList), 3);

  w.chapterList->setFocus();
  QTest::keyClick(w.chapterList, Qt::Key_Home);
  QTest::keyClick(w.chapterList, Qt::Key_Space);
  QTest::keyClick(w.chapterList, Qt::Key_End);
  QTest::keyClick(w.chapterList, Qt::Key_Space);
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 0);
  EXPECT_EQ(ListGetTick(Control::chapterList, 2), 1);

  std::filesystem::remove(BookFile());
  // Enter, Space, and a click of the mouse for once; each box goes with the key that pressed.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_unknown}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : key == Qt::Key_Space ? "Space" : "click");
    BoxKey dismiss(key == Qt::Key_unknown ? Qt::Key_Return : key);
    if (key == Qt::Key_unknown) {
      w.collectButton->setFocus(Qt::TabFocusReason);
      QTest::mouseClick(w.exportButton, Qt::LeftButton);
    } else {
      w.exportButton->setFocus(Qt::TabFocusReason);
      QTest::keyClick(w.exportButton, key);
    }
    ASSERT_TRUE(PumpUntil([&] { return !dismiss.seen.isEmpty() && w.exportButton->isEnabled(); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(dismiss.seen, QStringList{QString::fromUtf8("写出到文本成功！")});
    EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == w.exportButton; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "no focus");
    EXPECT_TRUE(ButtonsEnabled(true, true, true));
    EXPECT_EQ(ReadFile(BookFile()), ExpectedChapterText(1, options_) + "\r\n" +
                                        ExpectedChapterText(3, options_) + "\r\n");
    std::filesystem::remove(BookFile());
  }

  // The menu key in the list, four steps down to 输出到EPUB, Enter; the box goes with Enter and
  // the focus is back in the list.
  const std::string epub =
      BookFilePath(ProgramDirectory(), Utf8ToAnsi(options_.bookTitle), ".epub");
  w.chapterList->setFocus();
  QString chosen;
  QTimer menuKeys;
  QObject::connect(&menuKeys, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !chosen.isEmpty()) return;
    for (int i = 0; i < 4; ++i)
      QTest::keyClick(menu, Qt::Key_Down);
    chosen = menu->activeAction() != nullptr ? menu->activeAction()->text() : QStringLiteral("-");
    QTest::keyClick(menu, Qt::Key_Return);
  });
  menuKeys.start(5);
  BoxKey dismiss(Qt::Key_Return);
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
  QApplication::sendEvent(w.windowHandle(), &menuKey);
  ASSERT_TRUE(PumpUntil([&] { return !dismiss.seen.isEmpty() && w.exportButton->isEnabled(); },
                        std::chrono::seconds(30)));
  EXPECT_EQ(chosen, QString::fromUtf8("输出到EPUB"));
  EXPECT_EQ(dismiss.seen, QStringList{QString::fromUtf8("写出到EPUB成功！")});
  EXPECT_TRUE(std::filesystem::exists(epub));
  EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == w.chapterList; }));
  std::filesystem::remove(epub);
}

// A title that reads as a path names a file in the program's directory all the same; the caption
// keeps the title as the page gives it.
TEST_F(WorkflowTest, TitleThatIsAPathWritesItsFileInTheProgramDirectory) {
  ASSERT_NO_FATAL_FAILURE(Open(Book(2, "../逃出")));
  ASSERT_NO_FATAL_FAILURE(Match());
  EXPECT_TRUE(window_->windowTitle().endsWith(QString::fromUtf8("----------../逃出")));
  ASSERT_NO_FATAL_FAILURE(Collect());
  SelectAllChapters();
  const MessageBoxCatcher::Seen seen = Export();
  EXPECT_EQ(seen.text, QString::fromUtf8("写出到文本成功！"));
  EXPECT_FALSE(std::filesystem::exists(ProgramDirectory() + "/../逃出.txt"));
  EXPECT_EQ(BookFile(), ProgramDirectory() + "/..／逃出.txt");
  EXPECT_EQ(ReadFile(ProgramDirectory() + "/..／逃出.txt"),
            ExpectedChapterText(1, options_) + "\r\n" + ExpectedChapterText(2, options_) + "\r\n");
}

}  // namespace
