// How the report lists lay out their rows. Every row is as tall as a line of Chinese text beside a
// tick box, whatever its cells hold, so a list never changes its row height (and so what it shows)
// when the chapters' texts arrive. In a list with tick boxes the tick box is drawn small and the
// sequence number close beside it, so that four digits fit the 50 pixels of the first column. A
// marked row's number is drawn in the model's mark colour, on a light patch when the row is
// selected so that the mark stays readable; the tick box keeps its own colours.
//
// Promises: main thread only (Qt widgets).
#pragma once

#include <QColor>
#include <QRect>
#include <QTreeView>

class QObject;
class QPalette;

// A report list. Bringing a row into sight scrolls up or down only: a click on a wide column
// must not scroll the list sideways and hide the sequence numbers.
class ReportView : public QTreeView {
 public:
  using QTreeView::QTreeView;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
};

// Gives `view` its row layout; with `withTicks`, also the compact tick box in its first column.
// `owner` owns what this makes and must outlive `view`.
void SetUpReportRows(QTreeView* view, bool withTicks, QObject* owner);

// Where the tick box of a cell with a tick box lies: drawn there and hit there.
QRect TickBoxRect(const QRect& cell);

// The patch under a marked number on a selected row: the selection's colour, much lightened.
QColor MarkPatchColour(const QPalette& palette);
