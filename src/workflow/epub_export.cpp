// Export of the ticked chapters as an EPUB book beside the text file: the same rows, the same
// progress and the same file-name rules as the text export, one chapter per ticked row that holds
// text, with what the matching run learnt about the book and its cover picture.
#include <string>

#include "text/codepage.h"
#include "web/fetch_page.h"
#include "workflow/app_state.h"
#include "workflow/epub_book.h"
#include "workflow/export_file.h"
#include "workflow/jobs.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

void OnExportEpubSelected() {
  StartJobThread(ExportEpub);
  SetDisabled(Control::exportButton, 1);
}

namespace {

// The cover picture at `url`, fetched once; empty when there is none, the fetch fails, or what
// comes back is not a picture the book can carry.
std::string FetchCover(const std::string& url) {
  if (url.empty()) return {};
  FetchOutcome outcome;
  const Bytes body =
      FetchPage(Text(url), 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, &outcome);
  if (!outcome.completed || outcome.status < 200 || outcome.status > 299) return {};
  std::string bytes(body.begin(), body.end());
  if (CoverImageType(bytes).empty()) return {};
  return bytes;
}

}  // namespace

void ExportEpub() {
  AppState& s = *appState;
  // Each row becomes its chapter's document as it is read, so the rows' texts are never all held.
  EpubBook book;
  const int ticked = ReadTickedRows([&book](Text row) { AddEpubChapter(book, row); });

  if (ticked == 0) {
    ShowNothingTicked();
  } else if (book.documents.empty()) {
    // A book needs at least one chapter; the earlier file, if any, stays as it was.
    static const Text allEmpty = Utf8ToAnsi("所选章节都是空章节！");
    ShowExportBox(allEmpty, kIconError);
  } else {
    // Read once: a matching run may replace the title meanwhile, and the metadata and the file
    // name must agree.
    const Text bookTitle = s.bookTitle.Load();
    const BookDetails known = s.bookDetails.Load();
    EpubDetails details{known.author, known.description, known.sourceUrl,
                        FetchCover(known.coverUrl)};
    TextArray parts;
    parts.push_back(EpubContainer(book, bookTitle, details));
    details = EpubDetails();
    book = EpubBook();
    static const Text written = Utf8ToAnsi("写出到EPUB成功！");
    static const Text failed = Utf8ToAnsi("写出到EPUB失败！");
    ShowWriteOutcome(
        !parts.front().empty() && WriteBookFile(ProgramDirectory(), bookTitle, parts, ".epub"),
        written, failed);
  }
  SetDisabled(Control::exportButton, 0);
}
