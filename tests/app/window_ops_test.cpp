// The window operations, on the main thread and from other threads, through the real widgets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/process_priority.h"
#include "app/report_model.h"
#include "platform/priority.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "workflow/window_ops.h"

namespace {

// Each test gets its own freshly shown MainWindow, so the tests share no widget state. The window
// operations name controls by Control value, and the tests check their effect on this window's
// widgets.
class WindowOpsTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->show();
  }

  // Runs `work` on a thread of its own while the main thread pumps, and waits for it.
  void OffMainThread(const std::function<void()>& work) {
    // Set by the worker and read by the pump predicate on the main thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    // A worker's window call may wait for the main thread to serve it, so a plain join here could
    // block forever. Pumping until the flag is set lets those calls be answered.
    const bool finished = PumpUntil([&] { return done.load(); });
    EXPECT_TRUE(finished) << "a window call from a worker was never served";
    if (finished) {
      worker.join();
    } else {
      // A worker stuck in an unserved call is detached rather than joined, so the test reports the
      // failure instead of hanging the run.
      worker.detach();
    }
  }

  std::unique_ptr<MainWindow> window_;
};

// The window operations take Text in the codepage encoding, so Chinese literals are converted from
// UTF-8 before they are passed or compared.
Text Chinese(const char* utf8) {
  return Utf8ToAnsi(utf8);
}

TEST_F(WindowOpsTest, CallsFromAWorkerTakeEffectBeforeTheyReturn) {
  Text edit;
  int position = -1;
  int maximum = -1;
  Text cell;
  bool timerRan = false;
  OffMainThread([&] {
    SetCaption(Control::matchCountLabel, Chinese("共 3 章"));
    SetDisabled(Control::collectButton, 0);
    SetDisabled(Control::matchButton, 1);
    // A period no run of this test reaches: a tick would run the matching stage's handler,
    // which needs the workflow's state that this test does not make.
    SetTimerPeriod(Control::matchProgressTimer, 600000);
    // Read inside the worker right after SetTimerPeriod returns, so this is true only if the timer
    // was already running when the call came back.
    timerRan = window_->matchProgressTimer->isActive();
    SetProgressMaximum(Control::collectProgress, 40);
    SetProgressPosition(Control::collectProgress, 30);
    // The worker reads back its own writes before the closure ends; the values must already be
    // those it set, not ones waiting to be applied later.
    position = GetProgressPosition(Control::collectProgress);
    maximum = GetProgressMaximum(Control::collectProgress);
    edit = GetEditText(Control::tocUrlEdit);
    ListInsertRow(Control::linkList, 0, "1");
    ListSetCellText(Control::linkList, 0, 1, "/chapter/1/2.html");
    cell = ListGetCellText(Control::linkList, 0, 1);
    // Stopped again before the worker finishes, so the matching stage's handler never gets a tick;
    // the check below confirms the stop took effect.
    SetTimerPeriod(Control::matchProgressTimer, 0);
  });
  EXPECT_EQ(window_->matchCountLabel->text(), QStringLiteral(u"共 3 章"));
  EXPECT_TRUE(window_->collectButton->isEnabled());
  EXPECT_FALSE(window_->matchButton->isEnabled());
  EXPECT_TRUE(timerRan);
  EXPECT_FALSE(window_->matchProgressTimer->isActive());
  EXPECT_EQ(position, 30);
  EXPECT_EQ(maximum, 40);
  EXPECT_EQ(edit, "http://www.norvel.example/list/1537326.html");
  EXPECT_EQ(cell, "/chapter/1/2.html");
}

// An export reads a long list row by row from its own thread: the reads give the rows as they
// stand even while the main thread handles no event at all, and a change made before them is seen.
TEST_F(WindowOpsTest, ListReadsFromAWorkerNeedNoTurnOfTheMainThread) {
  // The rows are filled and ticked on the main thread before the reader starts, so they are the
  // change made before the reads that the reader must see.
  ListInsertRow(Control::chapterList, 0, "1");
  ListInsertRow(Control::chapterList, 1, "2");
  ListSetCellText(Control::chapterList, 1, 1, Chinese("第二章"));
  ListSetTick(Control::chapterList, 1, 1);
  std::atomic<bool> done{false};
  int rows = -1;
  int ticks[2] = {-1, -1};
  Text cell;
  std::thread reader([&] {
    rows = ListRowCount(Control::chapterList);
    ticks[0] = ListGetTick(Control::chapterList, 0);
    ticks[1] = ListGetTick(Control::chapterList, 1);
    cell = ListGetCellText(Control::chapterList, 1, 1);
    done = true;
  });
  // The main thread stays busy, as in a feed tick's pause, until the reads are done or 10 s pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // This loop polls with sleeps and handles no events, so a read that depended on the main thread
  // would not complete before the deadline.
  while (!done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Captured before any pumping, so it records only reads that finished while the main thread was
  // busy.
  const bool readWhileBusy = done.load();
  // Reads that waited for the main thread get their turn now, so the reader can be joined.
  PumpUntil([&] { return done.load(); });
  reader.join();
  EXPECT_TRUE(readWhileBusy);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(ticks[0], 0);
  EXPECT_EQ(ticks[1], 1);
  EXPECT_EQ(cell, Chinese("第二章"));
}

TEST_F(WindowOpsTest, FiveHundredWorkersWriteCellsAtOnce) {
  constexpr int kRows = 500;
  for (int row = 0; row < kRows; ++row)
    ListInsertRow(Control::chapterList, row, ToText(row + 1));
  auto textOf = [](int row) {
    // Row 0 gets "第1章\r\n正文" followed by 2000 x's. Every row's text is distinct, so a write
    // landing in another row shows up as a mismatch.
    return Concat(Chinese("第"), ToText(row + 1), Chinese("章\r\n正文"), Text(2000, 'x'));
  };
  std::atomic<bool> go{false};
  std::atomic<int> done{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> workers;
  workers.reserve(kRows);
  for (int row = 0; row < kRows; ++row) {
    workers.emplace_back([&, row] {
      // All 500 workers spin until go is set, so their writes arrive together rather than one
      // after another as threads start.
      while (!go.load())
        std::this_thread::yield();
      ListSetCellText(Control::chapterList, row, 1, textOf(row));
      // The read-back happens in the same worker right after its write, checking that the write
      // was applied before ListSetCellText returned.
      if (ListGetCellText(Control::chapterList, row, 1) != textOf(row)) ++mismatches;
      ++done;
    });
  }
  go = true;
  const bool finished = PumpUntil([&] { return done.load() == kRows; });
  EXPECT_TRUE(finished) << done.load() << " of " << kRows << " workers were served";
  // Joined only when every worker was served; otherwise they are detached so the failed assertion
  // below ends the test.
  for (std::thread& worker : workers) {
    if (finished) {
      worker.join();
    } else {
      worker.detach();
    }
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(mismatches.load(), 0);
  ASSERT_EQ(ListRowCount(Control::chapterList), kRows);
  for (int row = 0; row < kRows; ++row) {
    // Also checks column 0, so a cell write that spilled into the row number would be caught.
    ASSERT_EQ(ListGetCellText(Control::chapterList, row, 1), textOf(row)) << row;
    ASSERT_EQ(ListGetCellText(Control::chapterList, row, 0), ToText(row + 1)) << row;
  }
}

TEST_F(WindowOpsTest, AJobFillingAListRowByRowGetsEveryAnswerWhileWorkersCallToo) {
  // The collection job's pattern: one thread making call after call, each answered at once,
  // while workers write cells of the other list and wait for their own answers.
  constexpr int kRows = 1500;
  constexpr int kWorkers = 4;
  constexpr int kCellsEach = 150;
  // One link row per worker cell: worker w owns rows w*150 through w*150+149, so worker 2 writes
  // rows 300 to 449.
  for (int row = 0; row < kWorkers * kCellsEach; ++row)
    ListInsertRow(Control::linkList, row, ToText(row + 1));
  std::atomic<int> wrongAnswers{0};
  std::atomic<int> workersDone{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int k = 0; k < kCellsEach; ++k) {
        const int row = w * kCellsEach + k;
        // Row 301, for example, is written as "2107". The workers write disjoint rows, so each
        // read-back must match its own value.
        ListSetCellText(Control::linkList, row, 1, ToText(row * 7));
        if (ListGetCellText(Control::linkList, row, 1) != ToText(row * 7)) ++wrongAnswers;
      }
      ++workersDone;
    });
  }
  // The job runs on its own thread while the four workers are also calling. OffMainThread pumps
  // until the job alone is done.
  OffMainThread([&] {
    for (int i = 0; i < kRows; ++i) {
      ListInsertRow(Control::chapterList, i, ToText(i + 1));
      // The count must be i+1 immediately after the insert. A call that returned before taking
      // effect, or a reply mixed up with a worker's, would show as a wrong answer.
      if (ListRowCount(Control::chapterList) != i + 1) ++wrongAnswers;
      if (ListGetCellText(Control::chapterList, i, 0) != ToText(i + 1)) ++wrongAnswers;
    }
  });
  // The workers may still be running after the job completes, so the main thread keeps pumping
  // until they finish too.
  const bool finished = PumpUntil([&] { return workersDone.load() == kWorkers; });
  EXPECT_TRUE(finished) << workersDone.load() << " of " << kWorkers << " workers were served";
  for (std::thread& worker : workers) {
    if (finished) {
      worker.join();
    } else {
      worker.detach();
    }
  }
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(ListRowCount(Control::chapterList), kRows);
}

TEST_F(WindowOpsTest, TicksStartClearAndFollowListSetTick) {
  ListInsertRow(Control::chapterList, 0, "1");
  ListInsertRow(Control::chapterList, 1, "2");
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 0);
  ListSetTick(Control::chapterList, 0, 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 0);
  ListSetTick(Control::chapterList, 0, 0);
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 0);
  // A row that does not exist, and a list without tick boxes, read as not ticked.
  ListSetTick(Control::chapterList, 7, 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 7), 0);
  ListInsertRow(Control::linkList, 0, "1");
  ListSetTick(Control::linkList, 0, 1);
  // The link list has no tick boxes, so setting a tick there changes nothing and it reads as 0.
  EXPECT_EQ(ListGetTick(Control::linkList, 0), 0);
}

TEST_F(WindowOpsTest, RowsInsertAtTheirPositionAndDeleteAll) {
  ListInsertRow(Control::linkList, 0, "b");
  ListInsertRow(Control::linkList, 0, "a");
  ListInsertRow(Control::linkList, 9, "c");  // past the end: appended
  // A negative row is not inserted, which is why the count stays at 3 rather than 4.
  ListInsertRow(Control::linkList, -1, "x");
  ASSERT_EQ(ListRowCount(Control::linkList), 3);
  EXPECT_EQ(ListGetCellText(Control::linkList, 0, 0), "a");
  EXPECT_EQ(ListGetCellText(Control::linkList, 2, 0), "c");
  // A row past the end and a column past the last both read as empty text rather than failing.
  EXPECT_EQ(ListGetCellText(Control::linkList, 3, 0), "");
  EXPECT_EQ(ListGetCellText(Control::linkList, 0, 2), "");
  // Called only to show that scrolling to a row works alongside a following delete-all.
  ListEnsureVisible(Control::linkList, 2);
  ListDeleteAll(Control::linkList);
  EXPECT_EQ(ListRowCount(Control::linkList), 0);
}

TEST_F(WindowOpsTest, TimerPeriodZeroStopsAndANewPeriodRestarts) {
  QTimer* timer = window_->batchFeedTimer;
  SetTimerPeriod(Control::batchFeedTimer, 0);
  EXPECT_FALSE(timer->isActive());
  SetTimerPeriod(Control::batchFeedTimer, 200);
  EXPECT_TRUE(timer->isActive());
  // Changing the period of a running timer keeps it active with the new interval; only a period of
  // 0 stops it.
  EXPECT_EQ(timer->interval(), 200);
  SetTimerPeriod(Control::batchFeedTimer, 50);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 50);
  SetTimerPeriod(Control::batchFeedTimer, 0);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(WindowOpsTest, ProgressPositionStaysInItsRange) {
  struct Case {
    int maximum;
    int position;
    int expected;
  };
  for (const Case& c :
       {Case{100, 50, 50}, Case{100, 150, 100}, Case{100, -3, 0}, Case{7, 7, 7}, Case{0, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.maximum << " " << c.position);
    SetProgressMaximum(Control::collectProgress, c.maximum);
    SetProgressPosition(Control::collectProgress, c.position);
    EXPECT_EQ(GetProgressPosition(Control::collectProgress), c.expected);
    EXPECT_EQ(GetProgressMaximum(Control::collectProgress), c.maximum);
    // An empty range must not turn the bar into a busy indicator.
    EXPECT_LT(window_->collectProgress->minimum(), window_->collectProgress->maximum());
  }
}

TEST_F(WindowOpsTest, AMessageBoxHoldsTheCallingJobUntilDismissed) {
  std::atomic<bool> returned{false};
  // The box runs its own loop on the main thread; a watcher inside that loop inspects it while
  // the job is held, then presses OK.
  bool seen = false;
  bool heldWhileShown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QString title;
  QWidget* owner = nullptr;
  QList<QAbstractButton*> buttons;
  QMessageBox::StandardButton button = QMessageBox::NoButton;
  QTimer watcher;
  // The window is the context object, so the connection ends with the window. The lambda runs
  // inside the message box's own loop.
  QObject::connect(&watcher, &QTimer::timeout, window_.get(), [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The seen flag makes the watcher inspect and dismiss only the first visible box.
    if (seen || box == nullptr || !box->isVisible()) return;
    seen = true;
    // Sampled before the click, so it is true only if ShowMessageBox had not yet returned while
    // the box was shown.
    heldWhileShown = !returned.load();
    icon = box->icon();
    text = box->text();
    title = box->windowTitle();
    owner = box->parentWidget();
    buttons = box->buttons();
    // The standard button is read only when there is exactly one, so the Ok check means the box
    // offered a single OK button.
    if (buttons.size() == 1) button = box->standardButton(buttons.front());
    // Clicking the button closes the box, and that releases the held job.
    box->buttons().front()->click();
  });
  watcher.start(5);
  std::thread job([&] {
    // kIconError must appear as QMessageBox::Critical, as the checks below expect.
    ShowMessageBox(Chinese("有 2 章为空"), kIconError, Chinese("检查"));
    returned = true;
  });
  const bool finished = PumpUntil([&] { return returned.load(); });
  EXPECT_TRUE(finished);
  if (finished) {
    job.join();
  } else {
    job.detach();
  }
  ASSERT_TRUE(seen);
  EXPECT_TRUE(heldWhileShown);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(text, QStringLiteral(u"有 2 章为空"));
  EXPECT_EQ(title, QStringLiteral(u"检查"));
  EXPECT_EQ(owner, window_.get());
  EXPECT_EQ(buttons.size(), 1);
  EXPECT_EQ(button, QMessageBox::Ok);
}

TEST(OneLineDisplayTest, ShowsABoundedPrefixOnOneLine) {
  const Text chapter = Concat(Chinese("第一章\r\n"), Text(5000, 'a'));
  const QString shown = OneLineDisplay(chapter, 100);
  // The line break after the chapter title shows as two spaces, keeping the display on one line.
  EXPECT_TRUE(shown.startsWith(QStringLiteral(u"第一章  aaa")));
  EXPECT_FALSE(shown.contains(u'\n'));
  // A cut prefix ends in an ellipsis, so with a limit of 100 the shown string may be 101
  // characters long.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_LE(shown.size(), 101);
  // A cut never splits a double-byte character.
  const QString cut = OneLineDisplay(Chinese("一二三四"), 3);
  EXPECT_EQ(cut, QStringLiteral(u"一二…"));
  // Without a limit argument, short text comes back unchanged and without an ellipsis.
  EXPECT_EQ(OneLineDisplay("short"), QStringLiteral("short"));
}

TEST(ProcessPriorityTest, LevelsMapToNiceValues) {
  QProcess child;
  child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
  ASSERT_TRUE(child.waitForStarted());
  const int pid = static_cast<int>(child.processId());
  // SetProcessPriority returns 1 on success. Level 4 gives the child nice value 5 and level 5
  // gives 19. An unknown level such as 77, or a pid of -1, returns 0.
  EXPECT_EQ(SetProcessPriority(pid, 4), 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 5);
  EXPECT_EQ(SetProcessPriority(pid, 5), 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 19);
  EXPECT_EQ(SetProcessPriority(pid, 77), 0);
  child.kill();
  child.waitForFinished();
  EXPECT_EQ(SetProcessPriority(-1, 3), 0);
}

// The starting value -100 lies outside the nice range, so a job that never recorded its value
// cannot pass the check.
std::atomic<int> jobNice{-100};
std::atomic<bool> jobRan{false};
void RecordJobNice() {
  // gettid makes getpriority report the nice value of this thread alone, since on Linux nice
  // values are per thread.
  jobNice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
  jobRan.store(true);
}

TEST(JobThreadTest, JobsRunBelowTheWindowThread) {
  const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  // A main thread already at 19 leaves no lower priority for the job thread, so the test is
  // skipped.
  if (mainNice >= 19) GTEST_SKIP() << "the main thread already runs at the lowest priority";
  StartJobThread(&RecordJobNice);
  ASSERT_TRUE(PumpUntil([] { return jobRan.load(); }));
  // The job thread runs kHelperPrioritySteps nice steps below the main thread, capped at 19, the
  // lowest priority.
  EXPECT_EQ(jobNice.load(), std::min(mainNice + kHelperPrioritySteps, 19));
  // Lowering the job thread must leave the main thread's own priority where it was.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), mainNice);
}

}  // namespace
