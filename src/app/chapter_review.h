// What the chapter list offers beyond its columns and ticks: rows whose chapter came back empty are
// marked (the number in red) whenever no run is going on; resting the mouse on a row previews the
// beginning of its chapter; double-clicking a row opens the whole chapter in a read-only viewer;
// and the menu item "重新采集空章节" can be chosen exactly when `collectButton` can be pressed and
// the list holds the rows of a finished collection run. None of it changes a cell or a tick.
//
// Promises: main thread only.
#pragma once

class MainWindow;
class QDialog;

// Wires the above into `window`, whose `chapterMenu` already holds the item "recollectItem".
void InstallChapterReview(MainWindow& window);
// Opens a viewer of row `row` of `chapterList`, titled with the row's number and its chapter's
// first line; Esc closes it. Null when the row does not exist.
QDialog* OpenChapterViewer(MainWindow& window, int row);
