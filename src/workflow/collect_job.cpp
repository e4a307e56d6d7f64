// The collection job: filter the matched links, give every chapter a row and an address, and have
// the pool fetch them, one batch of at most 500 at a time. Timers on the main thread feed the
// batches of a large run and notice the end of a run.
#include <chrono>
#include <thread>

#include "text/codepage.h"
#include "web/fetch_page.h"
#include "web/site_pacer.h"
#include "workflow/app_state.h"
#include "workflow/jobs.h"
#include "workflow/schedule.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

void SetButtonsDisabled(std::span<const Control> buttons, int disabled) {
  if (disabled != 0) {
    for (const Control button : buttons)
      SetDisabled(button, disabled);
  } else {
    for (auto button = buttons.rbegin(); button != buttons.rend(); ++button)
      SetDisabled(*button, disabled);
  }
}

void ReserveBatchDescriptors() {
  ReservePacedFetches(kBatchSize);
}

void OnCollectButtonClicked() {
  SetButtonsDisabled(kCollectRunButtons, 1);
  StartJobThread(RunCollectJob);
}

void RunCollectJob() {
  AppState& s = *appState;
  s.collectCounter = 0;
  SetProgressPosition(Control::collectProgress, 0);
  SetTimerPeriod(Control::collectProgressTimer, kProgressPeriodMs);
  ListDeleteAll(Control::chapterList);

  s.filterRegex.Create(GetEditText(Control::filterPatternEdit), s.matchedLinksText);
  s.collectCounter = 20;
  s.chapterCount = s.filterRegex.MatchCount();
  s.chapterUrls.clear();
  s.collectCounter = 40;

  s.chapterUrls.reserve(static_cast<size_t>(s.chapterCount));
  for (int i = 1; i <= s.chapterCount; ++i) {
    ListInsertRow(Control::chapterList, i - 1, ToText(i));
    ListEnsureVisible(Control::chapterList, i - 1);
    s.chapterUrls.push_back(Concat(s.siteBase, s.filterRegex.MatchText(i)));
  }
  s.collectCounter = 55;

  s.batchesPosted = 0;
  s.tasksPosted = 0;
  s.smallRun = 0;
  s.lastChapterDone = 0;

  if (s.chapterCount == 0) {
    // No chapter means no task, so nothing would ever start a completion watcher: the run ends
    // here, with the bar full and the buttons back.
    s.collectCounter = GetProgressMaximum(Control::collectProgress);
    SetButtonsDisabled(kCollectRunButtons, 0);
    return;
  }

  if (s.chapterCount > kBatchSize) {
    s.fullBatchCount = s.chapterCount / kBatchSize;
    s.remainderCount = s.chapterCount % kBatchSize;
    s.collectCounter = 70;
    SetTimerPeriod(Control::batchFeedTimer, kFeedPeriodMs);
    SetTimerPeriod(Control::largeRunDoneTimer, kFeedPeriodMs);
    s.collectCounter = 80;
  } else {
    s.smallRun = 1;
    StartBatch(s.chapterCount);
  }
  s.collectCounter = 90;
}

void StartBatch(int n) {
  PostBatch(RunChapterTask, n, &appState->tasksPosted);
}

void BatchFeedTick() {
  AppState& s = *appState;
  int batch = 0;
  if (s.batchesPosted < s.fullBatchCount) {
    batch = kBatchSize;
  } else if (s.batchesPosted == s.fullBatchCount && s.remainderCount > 0) {
    batch = s.remainderCount;
  }
  if (batch == 0 || s.taskPool.State() != PoolState::Stopped) return;
  ++s.batchesPosted;
  // A plain sleep: no event is handled meanwhile, and workers' window calls wait for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(kPauseBeforeBatchMs));
  StartBatch(batch);
}

void LargeRunDoneTick() {
  AppState& s = *appState;
  if (s.lastChapterDone != 1 || s.taskPool.State() != PoolState::Stopped) return;
  s.collectCounter = GetProgressMaximum(Control::collectProgress);
  // A large run gives its buttons back in an order of its own.
  SetDisabled(Control::matchButton, 0);
  SetDisabled(Control::exportButton, 0);
  SetDisabled(Control::collectButton, 0);
  SetTimerPeriod(Control::batchFeedTimer, 0);
  SetTimerPeriod(Control::largeRunDoneTimer, 0);
}

void SmallRunDoneTick() {
  AppState& s = *appState;
  if (s.taskPool.State() != PoolState::Stopped) return;
  s.collectCounter = GetProgressMaximum(Control::collectProgress);
  SetButtonsDisabled(kCollectRunButtons, 0);
  SetTimerPeriod(Control::smallRunDoneTimer, 0);
}

void CollectProgressTick() {
  // While a site turns requests away and the run is paced below a whole batch, the bar says so,
  // and says so apart while a site bans the tool for a while and only a probe goes to it.
  enum class Pace { Full, Slowed, Banned };
  static Pace shown = Pace::Full;
  const Pace pace = AnySiteBanned() ? Pace::Banned : AnySiteSlowed() ? Pace::Slowed : Pace::Full;
  if (pace != shown) {
    static const Text slowedTip = Utf8ToAnsi("网站限速，已放慢");
    static const Text bannedTip = Utf8ToAnsi("网站封禁，等待解封");
    SetToolTip(Control::collectProgress, pace == Pace::Banned   ? bannedTip
                                         : pace == Pace::Slowed ? slowedTip
                                                                : Text());
    shown = pace;
  }
  SetProgressPosition(Control::collectProgress, appState->collectCounter);
  if (GetProgressPosition(Control::collectProgress) ==
      GetProgressMaximum(Control::collectProgress)) {
    SetTimerPeriod(Control::collectProgressTimer, 0);
  }
}
