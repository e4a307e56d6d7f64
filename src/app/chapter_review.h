// What the chapter list offers beyond its columns and ticks: rows whose chapter came back empty are
// marked (the number in red) whenever no run is going on; resting the mouse on a row previews the
// first lines of its chapter in a small tip beside the row; double-clicking a row (or Enter on the
// current row) opens the chapter in a reader; Space ticks or unticks the current row, and every
// selected row with it when several are selected; a double click on a tick box toggles it once and
// opens nothing; and the menu item "重新采集空章节" can be chosen exactly when `collectButton` can
// be pressed and the list holds the rows of a finished collection run. None of it changes a cell,
// and only Space and the tick boxes change a tick.
//
// The reader is one window per main window while it is open: an opening meanwhile shows its row
// in it, and closing it deletes it, so a closed reader holds no chapter. It shows the chapter in a
// reading font larger than the window's, with room around the text: the heading (the chapter's
// first line that holds anything) larger still and bold, every other line that holds text
// indented by exactly two ideographic spaces whatever indent the site gave it, and no caret (the
// keys scroll the page; the mouse selects, Ctrl+C copies). Its caption is the heading (the row's
// number for a row without text); its bar shows the row's place in the list ("288 / 300") and
// the zoom ("100%"). Ctrl+= / Ctrl+- / Ctrl+0 zoom it (the zoom is kept until the program ends);
// Left / Right and two buttons go to the previous and next row, the caption and the list's
// current row following; Ctrl+F finds text in the chapter; Esc closes it. An empty row shows
// "本章为空". The row's text itself is never changed.
//
// Promises: main thread only.
#pragma once

class MainWindow;
class QDialog;

// Wires the above into `window`, whose `chapterMenu` already holds the item "recollectItem".
void InstallChapterReview(MainWindow& window);
// Shows row `row` of `chapterList` in the reader of `window` (the open one, or a new one), and
// gives the reader the focus. Null when the row does not exist.
QDialog* OpenChapterViewer(MainWindow& window, int row);

// The preview's bounds and its number of chapter lines at most.
constexpr int kPreviewMaxWidth = 480;
constexpr int kPreviewMaxHeight = 320;
constexpr int kPreviewLines = 6;
