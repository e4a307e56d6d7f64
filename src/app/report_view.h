// How the report lists lay out their rows. Every row is as tall as a line of Chinese text beside a
// tick box, whatever its cells hold, so a list never changes its row height (and so what it shows)
// when the chapters' texts arrive.
//
// Promises: main thread only (Qt widgets).
#pragma once

class QObject;
class QTreeView;

// Gives `view` its row layout. `owner` owns what this makes and must outlive `view`.
void SetUpReportRows(QTreeView* view, bool withTicks, QObject* owner);
