// One chapter on a pool worker: fetch the page, render it to text, clean it, store it in its row.
// The fetch-render-clean steps are shared with the re-collect of the empty chapters.
#include <chrono>
#include <semaphore>
#include <string_view>
#include <thread>

#include "extract/chapter_cleanup.h"
#include "extract/html_to_text.h"
#include "platform/cpu_count.h"
#include "web/site_pacer.h"
#include "workflow/app_state.h"
#include "workflow/jobs.h"
#include "workflow/schedule.h"
#include "workflow/window_ops.h"

namespace {

// A page that keeps rendering to nothing, or to a page that is no chapter, is fetched at most this
// often, with these pauses between the fetches, so that every task returns and the run can end.
// After the last, the row is empty. A site's refusals are not among these attempts: they have a
// budget of their own, in time (web/site_pacer.h), and once it is spent the row stays empty too.
constexpr int kRetryPausesMs[] = {500, 1000, 2000, 4000};

// Rendering and cleaning are pure CPU work, and a batch's pages tend to arrive together: 500
// workers rendering at once would take turns on a few cores, each preempted while it holds a lock
// of the allocator that the window's thread needs too. So the network wait stays fully concurrent,
// but only as many workers render at a time as there are cores; the others wait, asleep, for a
// turn. Nothing inside waits on anything else, so a turn always ends.
std::counting_semaphore<>& RenderTurns() {
  static std::counting_semaphore<> turns(static_cast<std::ptrdiff_t>(UsableCpuCount()));
  return turns;
}

// Holds one render turn for its scope, so that every way out gives it back.
struct RenderTurn {
  RenderTurn() { RenderTurns().acquire(); }
  ~RenderTurn() { RenderTurns().release(); }
  RenderTurn(const RenderTurn&) = delete;
  RenderTurn& operator=(const RenderTurn&) = delete;
};

// The page rendered and cleaned. The page goes into GBK only up to its first zero byte, where
// BytesToText would cut the body, so the body is read in place instead of copied first.
Text RenderAndClean(const Bytes& body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const RenderTurn turn;
  return StripBlankLines(HtmlToTextOfUtf8Page(text));
}

// One attempt: the page fetched under its site's pace (its refusals waited out), rendered and
// cleaned. A page without the site's advert line, from a site that serves chapters with it, is
// no chapter (an error page, or the site turning the reader away with an ordinary page): the
// attempt has failed and `*again` is set. `*gaveUp` is set when the site refused it for the whole
// refusal budget.
Text FetchAndClean(const Text& url, RefusalClock& pace, bool* again, bool* gaveUp) {
  Text cleaned;
  bool judged = false;
  const PageJudge judge = [&cleaned, &judged](const Bytes& body) {
    cleaned = RenderAndClean(body);
    judged = true;
    // A page that renders to nothing is fetched again by the tries below, as ever.
    if (cleaned.empty()) return PaceAnswer::Page;
    return FindText(cleaned, chapterStartMarker, 1, true) != -1 ? PaceAnswer::Chapter
                                                                : PaceAnswer::NotChapter;
  };
  PacedResult result = PacedResult::Page;
  const Bytes body = FetchPaced(url, pace, &result, judge);
  if (result == PacedResult::GaveUp) {
    *gaveUp = true;
    return {};
  }
  if (!judged) cleaned = RenderAndClean(body);
  *again = result == PacedResult::NotAPage;
  return cleaned;
}

}  // namespace

Text ChapterText(std::int32_t chapter) {
  const AppState& s = *appState;
  const Text& url = ArrayMember(s.chapterUrls, chapter);
  RefusalClock pace;
  bool again = false;
  bool gaveUp = false;
  Text cleaned = FetchAndClean(url, pace, &again, &gaveUp);
  for (const int pauseMs : kRetryPausesMs) {
    if ((CompareText(cleaned, "") != 0 && !again) || gaveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    again = false;
    cleaned = FetchAndClean(url, pace, &again, &gaveUp);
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
      SetTimerPeriod(Control::smallRunDoneTimer, kSmallRunDonePeriodMs);
    }
  }
}
