// What the chapter list offers beyond its columns and ticks: rows whose chapter came back empty are
// marked (the number in red) whenever no run is going on; resting the mouse on a row previews the
// first lines of its chapter in a small tip beside the row; double-clicking a row (or Enter on the
// current row) opens the chapter in a reader; a double click on a tick box toggles it once and
// opens nothing; and the menu item "重新采集空章节" can be chosen exactly when `collectButton` can
// be pressed and the list holds the rows of a finished collection run. None of it changes a cell or
// a tick.
//
// The reader is one window per main window, reused by every later opening. It shows the chapter
// in a reading font larger than the window's, with room around the text; Ctrl+= / Ctrl+- / Ctrl+0
// zoom it (the zoom is kept until the program ends); Left / Right and two buttons go to the
// previous and next row, the title and the list's current row following; Ctrl+F finds text in the
// chapter; Esc closes it. An empty row shows "本章为空".
//
// Promises: main thread only.
#pragma once

class MainWindow;
class QDialog;

// Wires the above into `window`, whose `chapterMenu` already holds the item "recollectItem".
void InstallChapterReview(MainWindow& window);
// Shows row `row` of `chapterList` in the reader of `window`, titled with the row's number and its
// chapter's first line, and gives the reader the focus. Null when the row does not exist.
QDialog* OpenChapterViewer(MainWindow& window, int row);

// The preview's bounds and its number of chapter lines at most.
constexpr int kPreviewMaxWidth = 480;
constexpr int kPreviewMaxHeight = 320;
constexpr int kPreviewLines = 6;
