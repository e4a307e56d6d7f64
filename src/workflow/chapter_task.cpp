// One chapter on a pool worker: fetch the page, render it to text, clean it, store it in its row.
// The fetch-render-clean steps are shared with the re-collect of the empty chapters.
#include <algorithm>
#include <chrono>
#include <semaphore>
#include <string_view>
#include <thread>

#include "extract/chapter_cleanup.h"
#include "extract/html_to_text.h"
#include "web/fetch_page.h"
#include "workflow/app_state.h"
#include "workflow/jobs.h"
#include "workflow/window_ops.h"

namespace {

// A page that keeps rendering to nothing is fetched at most this often, with these pauses between
// the fetches, so that every task returns and the run can end. After the last, the row is empty.
constexpr int kRetryPausesMs[] = {500, 1000, 2000, 4000};

// Rendering and cleaning are pure CPU work, and a batch's pages tend to arrive together: 500
// workers rendering at once would take turns on a few cores, each preempted while it holds a lock
// of the allocator that the window's thread needs too. So the network wait stays fully concurrent,
// but only as many workers render at a time as there are cores; the others wait, asleep, for a
// turn. Nothing inside waits on anything else, so a turn always ends.
std::counting_semaphore<>& RenderTurns() {
  static std::counting_semaphore<> turns(
      static_cast<std::ptrdiff_t>(std::max(1u, std::thread::hardware_concurrency())));
  return turns;
}

Text FetchAndClean(const Text& url) {
  const Bytes body = FetchPage(url, 0);
  // The page goes into GBK only up to its first zero byte, where BytesToText would cut the body,
  // so the body is read in place instead of copied first.
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  RenderTurns().acquire();
  Text cleaned = StripBlankLines(HtmlToTextOfUtf8Page(text));
  RenderTurns().release();
  return cleaned;
}

}  // namespace

Text ChapterText(std::int32_t chapter) {
  const AppState& s = *appState;
  Text cleaned = FetchAndClean(ArrayMember(s.chapterUrls, chapter));
  for (const int pauseMs : kRetryPausesMs) {
    if (CompareText(cleaned, "") != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    cleaned = FetchAndClean(ArrayMember(s.chapterUrls, chapter));
  }

  const Text cut = CutBetweenMarkers(cleaned, chapterStartMarker, chapterEndMarker);
  return FilterNavigationText(cut);
}

void RunChapterTask(std::int32_t taskNumber, std::int32_t batchSize) {
  AppState& s = *appState;
  if (taskNumber > s.chapterCount) return;

  ListSetCellText(Control::chapterList, taskNumber - 1, 1, ChapterText(taskNumber));

  if (taskNumber < s.chapterCount) {
    ++s.collectCounter;
  } else if (taskNumber == s.chapterCount) {
    s.lastChapterDone = 1;
    if (s.smallRun == 1 && batchSize == s.chapterCount) {
      SetTimerPeriod(Control::smallRunDoneTimer, 100);
    }
  }
}
