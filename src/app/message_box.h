// What the window's message boxes look like and what they leave behind them: a caption that shows
// the whole title and has no minimise or maximise button, and the focus back where it was once
// the box has closed.
//
// Promises: main thread only.
#pragma once

#include <QPointer>

class QMessageBox;
class QWidget;

// Gives `box` a caption with a close button alone, and makes it at least as wide as a window
// manager's title bar needs to show its whole title.
void PrepareMessageBox(QMessageBox& box);

// Made before a box is shown, it makes the window that was active before the box active again, as
// it goes out of scope after the box has closed, and gives the focus back to the control of the
// main window that had it before (or had it last, when a click that
// disabled its own button left the window without a focus). A control that is disabled then gets
// it as soon as it is enabled again, unless the user has put the focus elsewhere meanwhile.
class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> active_;
  QPointer<QWidget> control_;
};
