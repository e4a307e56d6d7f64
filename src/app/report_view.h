// How the report lists lay out their rows. Every row is as tall as a line of Chinese text beside a
// tick box, whatever its cells hold, so a list never changes its row height (and so what it shows)
// when the chapters' texts arrive. In a list with tick boxes the tick box is drawn small and the
// sequence number close beside it, so that four digits fit the 50 pixels of the first column.
//
// Promises: main thread only (Qt widgets).
#pragma once

class QObject;
class QTreeView;

// Gives `view` its row layout; with `withTicks`, also the compact tick box in its first column.
// `owner` owns what this makes and must outlive `view`.
void SetUpReportRows(QTreeView* view, bool withTicks, QObject* owner);
