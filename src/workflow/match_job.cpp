// The chapter-link matching job: fetch the table of contents, take the book title, list every
// link the user's pattern matches.
#include "extract/book_details.h"
#include "text/codepage.h"
#include "web/site_pacer.h"
#include "web/url_pieces.h"
#include "workflow/app_state.h"
#include "workflow/jobs.h"
#include "workflow/schedule.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

const Text& ProductCaption() {
  // Built once on first use; the static's initialisation is thread-safe, so job threads may call
  // this at the same time.
  static const Text caption = Utf8ToAnsi("Norvel小说网多线程采集器V1.0");
  return caption;
}

void OnMatchButtonClicked() {
  // The buttons are disabled before the thread starts, so a second click cannot start a second
  // run; `RunMatchJob` enables them again at its end.
  SetButtonsDisabled(kMatchRunButtons, 1);
  StartJobThread(RunMatchJob);
}

void RunMatchJob() {
  AppState& s = *appState;
  s.matchStage = 0;
  SetProgressPosition(Control::matchProgress, 0);
  // `MatchProgressTick` copies `matchStage` onto the bar every 50 ms until the bar reads 100.
  SetTimerPeriod(Control::matchProgressTimer, kProgressPeriodMs);
  s.matchStage = 0;
  ListDeleteAll(Control::linkList);

  s.siteBase = Concat(Text("http://"), UrlHost(GetEditText(Control::tocUrlEdit)));
  s.matchStage = 30;

  // One attempt, as ever; only a site's refusals are asked again, within their budget.
  RefusalClock refusals;
  PacedResult result = PacedResult::Page;
  const Text tocUrl = GetEditText(Control::tocUrlEdit);
  const Bytes body = FetchPaced(tocUrl, refusals, &result);
  s.tocPageText = Utf8ToAnsi(BytesToText(body));
  // The e-book's metadata, from the page as it came (UTF-8), so that no character is lost to GBK.
  const PageBookDetails page = ReadPageBookDetails(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  BookDetails details{page.author, page.description, {}, GbkToUtf8(tocUrl)};
  // The cover's address on the page is resolved against the contents page's own URL.
  details.coverUrl = AbsoluteHttpUrl(details.sourceUrl, page.coverAddress);
  s.bookDetails.Store(std::move(details));
  s.matchStage = 40;

  s.bookTitle.Store(TextBetween(s.tocPageText, "<title>", "</title>"));
  s.matchStage = 50;

  SetCaption(Control::MainWindow,
             Concat(ProductCaption(), BlankText(20), "----------", s.bookTitle.Load()));
  s.matchStage = 60;

  s.linkRegex.Create(GetEditText(Control::linkPatternEdit), s.tocPageText, false, true, true, true);
  const int count = s.linkRegex.MatchCount();
  s.matchStage = 70;

  static const Text countPrefix = Utf8ToAnsi("已匹配章节：");
  static const Text countSuffix = Utf8ToAnsi("个");
  SetCaption(Control::matchCountLabel, Concat(countPrefix, ToText(count), countSuffix));
  // The collection bar gets 100 steps beyond the link count, so 120 links give a maximum of 220.
  SetProgressMaximum(Control::collectProgress, count + 100);

  Text joined;
  for (int i = 1; i <= count; ++i)
    joined += s.linkRegex.MatchText(i);
  s.matchedLinksText = std::move(joined);
  s.matchStage = 80;

  // Matches count from 1 and rows from 0: match i fills row i-1, with its number in column 0 and
  // its link in column 1.
  for (int i = 1; i <= count; ++i) {
    ListInsertRow(Control::linkList, i - 1, ToText(i));
    ListSetCellText(Control::linkList, i - 1, 1, s.linkRegex.MatchText(i));
  }
  // Stage 100 is the only value that lets `MatchProgressTick` stop the timer.
  s.matchStage = 100;

  SetButtonsDisabled(kMatchRunButtons, 0);
}

void MatchProgressTick() {
  SetProgressPosition(Control::matchProgress, appState->matchStage);
  // The position is read back after it is set, so the timer stops on the tick that shows 100.
  if (GetProgressPosition(Control::matchProgress) == 100) {
    SetTimerPeriod(Control::matchProgressTimer, 0);
  }
}
