// Export of the ticked chapters to the book's text file, and the review commands of the chapter
// list's popup menu.
#include <utility>

#include "text/codepage.h"
#include "workflow/app_state.h"
#include "workflow/export_file.h"
#include "workflow/jobs.h"
#include "workflow/schedule.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

void OnExportButtonClicked() {
  StartJobThread(ExportTxt);
  SetDisabled(Control::exportButton, 1);
}

void ShowExportBox(const Text& text, int iconFlag) {
  static const Text title = Utf8ToAnsi("提示");
  ShowMessageBox(text, iconFlag, title);
}

void ShowWriteOutcome(bool ok, const Text& written, const Text& failed) {
  if (ok) {
    appState->collectCounter = GetProgressMaximum(Control::collectProgress);
    ShowExportBox(written, kIconNone);
  } else {
    ShowExportBox(failed, kIconError);
  }
}

void ShowNothingTicked() {
  static const Text nothingTicked = Utf8ToAnsi("请先选择小说章节再输出文本！");
  ShowExportBox(nothingTicked, kIconError);
}

int ReadTickedRows(const std::function<void(Text)>& take) {
  AppState& s = *appState;
  s.collectCounter = 0;
  SetProgressPosition(Control::collectProgress, 0);
  SetTimerPeriod(Control::collectProgressTimer, kProgressPeriodMs);
  s.collectCounter = 10;

  const int rows = ListRowCount(Control::chapterList);
  int ticked = 0;
  for (int i = 1; i <= rows; ++i) {
    if (ListGetTick(Control::chapterList, i - 1) != 1) continue;
    take(ListGetCellText(Control::chapterList, i - 1, 1));
    ++ticked;
    ++s.collectCounter;
  }
  return ticked;
}

void ExportTxt() {
  AppState& s = *appState;
  // The book's text is every ticked row's text followed by CR LF. It is kept as those pieces and
  // written piece by piece: joined into one text as it grows, a long book would be held twice at
  // each enlargement of the joined text.
  TextArray out;
  const int ticked = ReadTickedRows([&out](Text row) {
    out.push_back(std::move(row));
    // Held until the write, so without the spare room its conversion reserved.
    out.back().shrink_to_fit();
    out.push_back("\r\n");
  });

  if (ticked == 0) {
    ShowNothingTicked();
  } else {
    static const Text written = Utf8ToAnsi("写出到文本成功！");
    static const Text failed = Utf8ToAnsi("写出到文本失败！");
    ShowWriteOutcome(WriteBookFile(ProgramDirectory(), s.bookTitle.Load(), out), written, failed);
  }
  SetDisabled(Control::exportButton, 0);
}

void SelectAllChapters() {
  const int rows = ListRowCount(Control::chapterList);
  for (int i = 1; i <= rows; ++i)
    ListSetTick(Control::chapterList, i - 1, 1);
}

void InvertChapterTicks() {
  const int rows = ListRowCount(Control::chapterList);
  for (int i = 1; i <= rows; ++i) {
    const int tick = ListGetTick(Control::chapterList, i - 1);
    ListSetTick(Control::chapterList, i - 1, tick == 1 ? 0 : 1);
  }
}

std::vector<std::int32_t> EmptyChapterRows() {
  const int rows = ListRowCount(Control::chapterList);
  std::vector<std::int32_t> empty;
  for (int i = 1; i <= rows; ++i) {
    if (CompareText(ListGetCellText(Control::chapterList, i - 1, 1), "") == 0) empty.push_back(i);
  }
  return empty;
}

int CountEmptyChapters() {
  return static_cast<int>(EmptyChapterRows().size());
}

void ShowEmptyChapterCount(int count) {
  static const Text found = Utf8ToAnsi("找到");
  static const Text emptyChapters = Utf8ToAnsi("个空章节！");
  static const Text title = Utf8ToAnsi("找到空章节");
  ShowMessageBox(Concat(found, ToText(count), emptyChapters), kIconNone, title);
}

void CheckEmptyChapters() {
  ShowEmptyChapterCount(CountEmptyChapters());
}
