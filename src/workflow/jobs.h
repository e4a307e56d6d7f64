// The jobs and tasks behind the workflow's entry points, exposed for the tests and benchmarks that
// drive them directly.
//
// Promises: `RunMatchJob`, `RunCollectJob`, `RunRecollectJob`, `ExportTxt` and `ExportEpub` run
// on a job thread of their own (each click or menu choice starts one); `StartBatch` runs on the
// collect thread for a small run and on the main thread for a large one; `RunChapterTask`,
// `RunRecollectTask` and `ChapterText` run on a pool worker. `ReadTickedRows`, `ShowNothingTicked`
// and `ShowWriteOutcome` run on an export's job thread. `EmptyChapterRows`, `CountEmptyChapters`,
// `ShowEmptyChapterCount`, `ShowExportBox` and `SetButtonsDisabled` may run on the main thread or
// a job thread. From a job thread a message box holds that thread until it is dismissed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "text/text_ops.h"
#include "workflow/window_ops.h"

// The buttons a job holds disabled while it runs, in the order its click disables them: a
// matching run holds the first two, a collection run and a re-collect all three.
inline constexpr std::array<Control, 2> kMatchRunButtons{Control::matchButton,
                                                         Control::collectButton};
inline constexpr std::array<Control, 3> kCollectRunButtons{
    Control::matchButton, Control::collectButton, Control::exportButton};
// Disables `buttons` in their order, or enables them again in the reverse order, as a matching
// run and a small collection run give them back.
void SetButtonsDisabled(std::span<const Control> buttons, int disabled);

void RunMatchJob();
void RunCollectJob();
void StartBatch(int n);
void RunChapterTask(std::int32_t taskNumber, std::int32_t batchSize);
void ExportTxt();
void ExportEpub();
// What both exports begin with, on their job thread: the collection bar's progress restarted,
// then each ticked row's text handed to `take` in the list's order and counted on the bar.
// Returns how many rows were ticked.
int ReadTickedRows(const std::function<void(Text)>& take);
// The boxes both exports end with, titled "提示": `text` with the icon `iconFlag`, and the box of
// an export that found no ticked row.
void ShowExportBox(const Text& text, int iconFlag);
void ShowNothingTicked();
// The end of an export's write: when `ok`, the bar full and the box `written`; else the box
// `failed` with the error icon.
void ShowWriteOutcome(bool ok, const Text& written, const Text& failed);

// The re-collect of the empty chapters: the job feeds the chapters of `appState->recollect` to the
// pool in batches and watches them; each task fetches one of them again.
void RunRecollectJob();
void RunRecollectTask(std::int32_t index, std::int32_t batchSize);

// Chapter `chapter`'s text as its row should hold it: the page at entry `chapter` of `chapterUrls`
// (read afresh for every attempt) fetched, rendered and cleaned, with the bounded retries of an
// empty page; the site's refusals are waited out within their own budget (web/site_pacer.h) and
// are never taken for a page. Empty when every attempt came back empty, the refusal budget ran
// out, or the page lacks the advert's start.
Text ChapterText(std::int32_t chapter);

// The numbers (1-based) of the rows of `chapterList` whose chapter text is empty, in list order,
// their count, and the check's message box for a count.
std::vector<std::int32_t> EmptyChapterRows();
int CountEmptyChapters();
void ShowEmptyChapterCount(int count);

// "Norvel小说网多线程采集器V1.0" in GBK: the product's part of the window caption.
const Text& ProductCaption();
