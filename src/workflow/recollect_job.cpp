// The re-collect of the empty chapters: every row of `chapterList` whose chapter text is empty has
// its chapter fetched again through the same pipeline as a collection run, in batches of at most
// 500 with the same pause before each batch after the first. The re-collect has its own job, its
// own task and its own bookkeeping (`appState->recollect`), and its job thread watches the batches
// itself: none of the collection run's counters, flags or timers take part, so a run started by
// `collectButton` behaves the same whether or not a re-collect came before it. Only the pool and
// `collectProgress` are shared, and the disabled buttons keep the two runs from overlapping.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "workflow/app_state.h"
#include "workflow/jobs.h"
#include "workflow/schedule.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

namespace {

// The bar's position for `done` of `total` chapters: it moves along the whole bar and is full
// only once the run has ended.
int ProgressFor(std::int32_t done, std::int32_t total, int maximum) {
  if (total <= 0 || maximum <= 0) return 0;
  const std::int64_t position = static_cast<std::int64_t>(done) * maximum / total;
  return static_cast<int>(std::min<std::int64_t>(position, maximum - 1));
}

}  // namespace

void RecollectEmptyChapters() {
  std::vector<std::int32_t> empty = EmptyChapterRows();
  if (empty.empty()) {
    ShowEmptyChapterCount(0);
    return;
  }

  SetButtonsDisabled(kCollectRunButtons, 1);
  RecollectState& r = appState->recollect;
  r.chapters = std::move(empty);
  r.chaptersDone = 0;
  r.batchesPosted = 0;
  r.tasksPosted = 0;
  StartJobThread(RunRecollectJob);
}

void RunRecollectJob() {
  AppState& s = *appState;
  RecollectState& r = s.recollect;
  s.collectCounter = 0;
  SetProgressPosition(Control::collectProgress, 0);
  SetTimerPeriod(Control::collectProgressTimer, kProgressPeriodMs);
  const int maximum = GetProgressMaximum(Control::collectProgress);

  const auto total = static_cast<std::int32_t>(r.chapters.size());
  std::int32_t expectedDone = 0;
  for (std::int32_t first = 0; first < total; first += kBatchSize) {
    if (first > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPauseBeforeBatchMs));
    const std::int32_t n = std::min(kBatchSize, total - first);
    ++r.batchesPosted;
    // A task that could not be posted never runs, so the watch below does not wait for it.
    expectedDone += PostBatch(RunRecollectTask, n, &r.tasksPosted);

    // The batch is over when its tasks have returned and the pool has gone idle, as for a
    // collection run; the next batch may then create the pool afresh.
    while (r.chaptersDone < expectedDone || s.taskPool.State() != PoolState::Stopped) {
      s.collectCounter = ProgressFor(r.chaptersDone, total, maximum);
      std::this_thread::sleep_for(std::chrono::milliseconds(kRecollectWatchPeriodMs));
    }
  }

  s.collectCounter = GetProgressMaximum(Control::collectProgress);
  SetButtonsDisabled(kCollectRunButtons, 0);
  ShowEmptyChapterCount(CountEmptyChapters());
}

void RunRecollectTask(std::int32_t index, std::int32_t /*batchSize*/) {
  RecollectState& r = appState->recollect;
  if (index >= 1 && index <= static_cast<std::int32_t>(r.chapters.size())) {
    const std::int32_t chapter = r.chapters[static_cast<std::size_t>(index - 1)];
    if (chapter <= ArrayCount(appState->chapterUrls)) {
      ListSetCellText(Control::chapterList, chapter - 1, 1, ChapterText(chapter));
    }
  }
  ++r.chaptersDone;
}
