#include "app/message_box.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "app/main_window.h"

namespace {

// What a title bar needs beside its title: the window icon, a close button (and, under window
// managers that show them anyway, two more) and the margins between them.
constexpr int kTitleBarRoom = 120;
// Window managers draw titles larger than dialogs' texts, and often bold.
constexpr double kTitleFontScale = 1.25;

// Gives `control` the focus once it is enabled, as long as the main window has no other focus by
// then; gone after that, or with the control.
class FocusWhenEnabled : public QObject {
 public:
  FocusWhenEnabled(QWidget* control, QWidget* window) : QObject(control), window_(window) {
    control->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* control = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::EnabledChange && control->isEnabled()) {
      const QWidget* focus = window_.isNull() ? nullptr : window_->focusWidget();
      if (!window_.isNull() && (focus == nullptr || focus == window_)) control->setFocus();
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

void PrepareMessageBox(QMessageBox& box) {
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowCloseButtonHint);
  QFont titleFont = box.font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleFontScale);
  const int titleWidth =
      QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
  // The box sizes itself from its layout's minimum whenever it is shown; a strut across the
  // bottom of the layout raises that minimum.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

FocusReturn::FocusReturn() {
  MainWindow* window = CurrentMainWindow();
  if (window == nullptr) return;
  window_ = window;
  active_ = QApplication::activeWindow();
  QWidget* focus = QApplication::focusWidget();
  control_ = focus != nullptr && window->isAncestorOf(focus) ? focus : window->LastFocus();
}

FocusReturn::~FocusReturn() {
  if (window_.isNull()) return;
  // Without a window manager nothing makes a window active again once the box has gone: the
  // window that was active before it is, or else the main window.
  const QWidget* active = QApplication::activeWindow();
  if (active == nullptr || !active->isVisible()) {
    QWidget* back = !active_.isNull() && active_->isVisible() ? active_.data() : window_.data();
    back->activateWindow();
  }
  if (control_.isNull() || !control_->isVisible()) return;
  if (control_->isEnabled()) {
    control_->setFocus();
    return;
  }
  // Without a focus Qt would give the window's first edit box the focus as the window becomes
  // active again; the window keeps it itself until the control is back.
  window_->setFocus();
  new FocusWhenEnabled(control_, window_);
}
