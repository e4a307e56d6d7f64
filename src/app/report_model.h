// The rows of a two-column report list: GBK Text per cell and, for a list with tick boxes, one
// tick per row. The view shows each cell on one line, converted from a bounded prefix, so long
// chapters stay cheap to paint; the stored Text is kept exactly.
//
// Appended rows reach the view in batches: a view that is told of every row on its own lays all
// its rows out again each time, which made filling a list of 100,000 links take minutes. A batch
// goes out a frame after its first row; once the list shows 10,000 rows, only if it adds an
// eighth to them, else within a second, so a long list is laid out a few dozen times as it
// fills. Everything the window operations read (row count, texts, ticks) is the stored state and
// is exact at once.
//
// A list may mark rows (its number shown in red); that touches neither the stored texts nor the
// ticks.
//
// Promises: main thread only (it is a Qt model), but for `ReadStored`, which any thread may call:
// the main thread changes the stored rows only under the store's lock, and `ReadStored` reads them
// under it, so a job that reads a long list row by row never waits for the main thread. Row and
// column numbers count from 0; a row or column that does not exist is ignored by the setters and
// reads as empty Text or 0.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <mutex>
#include <vector>

#include "text/text_ops.h"

class ReportModel : public QAbstractTableModel {
 public:
  ReportModel(const QStringList& headers, bool withTicks, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void DeleteAll();
  // Inserts at `row`; a row past the end appends, a negative one is ignored.
  void InsertRow(int row, const Text& column0);
  void SetCellText(int row, int column, const Text& text);
  Text CellText(int row, int column) const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int Tick(int row) const;
  void SetTick(int row, int tick);
  // Scrolls `view` to the row as soon as the view knows of it.
  void EnsureVisible(int row, class QAbstractItemView* view);
  // Tells the view of every row stored so far.
  void Publish();
  // Marks every row whose column-1 text is empty and unmarks every other row.
  void MarkEmptyRows();
  bool Marked(int row) const;
  // `read(*this)` under the store's lock, for a thread other than the main thread; `read` may use
  // `RowCount`, `CellText` and `Tick` alone.
  template <typename Read>
  auto ReadStored(Read read) const {
    std::lock_guard lock(storeMutex_);
    return read(*this);
  }

 private:
  struct Row {
    Text cells[2];
    bool tick = false;
    bool marked = false;
  };
  bool HasCell(int row, int column) const;

  QStringList headers_;
  bool withTicks_;
  std::vector<Row> rows_;
  // Held by the main thread while it changes `rows_` (not while it reads them), and by other
  // threads while they read them.
  mutable std::mutex storeMutex_;
  int shown_ = 0;  // rows the view has been told of
  QTimer publishTimer_;
  QElapsedTimer sincePublish_;
  class QAbstractItemView* scrollView_ = nullptr;
  int scrollRow_ = -1;
};

// The colour of a marked row's number.
QColor MarkColour();

// The one-line form of a cell: at most `maxBytes` bytes of `text` (never cut inside a
// double-byte character), control characters shown as spaces, and an ellipsis when cut.
QString OneLineDisplay(const Text& text, int maxBytes = 1024);

// The beginning of a chapter text: its first `maxLines` lines, decoded, each without its line end
// and joined with "\n", and a last line "…" when more lines follow. Past `maxBytes` bytes the
// text is cut short (never inside a double-byte character) and ends in "…" where it was cut.
QString ChapterPreview(const Text& text, int maxLines = 20, int maxBytes = 4096);
// A whole chapter text decoded, its CR LF line ends as "\n".
QString ChapterDisplayText(const Text& text);
