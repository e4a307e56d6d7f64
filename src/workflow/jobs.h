// The jobs and tasks behind the workflow's entry points, exposed for the tests and benchmarks that
// drive them directly.
//
// Promises: `RunMatchJob`, `RunCollectJob`, `RunRecollectJob`, `ExportTxt` and `ExportEpub` run
// on a job thread of their own (each click or menu choice starts one); `StartBatch` runs on the
// collect thread for a small run and on the main thread for a large one; `RunChapterTask`,
// `RunRecollectTask` and `ChapterText` run on a pool worker. `CountEmptyChapters` and
// `ShowEmptyChapterCount` may run on the main thread or a job thread; from a job thread the message
// box holds that thread until it is dismissed.
#pragma once

#include <cstdint>
#include <functional>

#include "text/text_ops.h"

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

// The rows of `chapterList` whose chapter text is empty, and the check's message box for a count.
int CountEmptyChapters();
void ShowEmptyChapterCount(int count);

// "Norvel小说网多线程采集器V1.0" in GBK: the product's part of the window caption.
const Text& ProductCaption();
