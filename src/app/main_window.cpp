#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "app/chapter_review.h"
#include "app/process_priority.h"
#include "app/report_model.h"
#include "app/report_view.h"
#include "workflow/jobs.h"
#include "workflow/workflow.h"

namespace {

MainWindow* gWindow = nullptr;
std::atomic<bool> gClosing{false};

constexpr QSize kOuterSize(1117, 410);
constexpr QPoint kOuterPosition(50, 50);
// The window repaints at most once in this many milliseconds, about once per display frame.
constexpr int kRepaintIntervalMs = 16;

template <typename W>
W* Named(W* widget, const char* name, const char* formName) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setProperty("formName", QString::fromUtf8(formName));
  return widget;
}

// Every position counts from the parent's top-left corner, a group box included: its title and
// frame are drawn inside that rectangle, and its children sit where the form puts them.
QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* formName, const char* title,
                     QRect form) {
  auto* group = Named(new QGroupBox(QString::fromUtf8(title), parent), name, formName);
  group->setGeometry(form);
  return group;
}

template <typename W>
W* Place(W* child, QRect form) {
  child->setGeometry(form);
  return child;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* formName, const char* text,
                  QRect form) {
  auto* label = Named(new QLabel(QString::fromUtf8(text), parent), name, formName);
  label->setAutoFillBackground(false);  // the group box shows through
  return Place(label, form);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* formName, const char* text,
                    QRect form) {
  auto* edit = Named(new QLineEdit(QString::fromUtf8(text), parent), name, formName);
  return Place(edit, form);
}

// Enter on a focused button presses it, as Space does. Qt's buttons take Enter only in a dialog.
class EnterPressesButton : public QObject {
 public:
  explicit EnterPressesButton(QPushButton* button) : QObject(button) {
    button->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = static_cast<QPushButton*>(watched);
        if (!key->isAutoRepeat() && button->isEnabled()) button->click();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* formName, const char* text,
                        bool enabled, QRect form, void (*onClicked)()) {
  auto* button = Named(new QPushButton(QString::fromUtf8(text), parent), name, formName);
  button->setEnabled(enabled);
  QObject::connect(button, &QPushButton::clicked, button, [onClicked] { onClicked(); });
  new EnterPressesButton(button);
  return Place(button, form);
}

// Enter in an edit box presses the button that acts on what it holds, when that can be pressed.
void PressOnEnter(QLineEdit* edit, QPushButton* button) {
  QObject::connect(edit, &QLineEdit::returnPressed, button, [button] {
    if (button->isEnabled()) button->click();
  });
}

QProgressBar* MakeBar(QWidget* parent, const char* name, const char* formName, QRect form) {
  auto* bar = Named(new QProgressBar(parent), name, formName);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setProperty("maximumValue", 100);
  bar->setTextVisible(false);
  return Place(bar, form);
}

QTreeView* MakeList(QWidget* parent, const char* name, const char* formName, ReportModel* model,
                    bool withTicks, int column1Width, QRect form, QObject* owner) {
  auto* view = Named(new ReportView(parent), name, formName);
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setAllColumnsShowFocus(true);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsMovable(false);
  view->header()->resizeSection(0, 50);
  view->header()->resizeSection(1, column1Width);
  SetUpReportRows(view, withTicks, owner);
  return Place(view, form);
}

QTimer* MakeTimer(QObject* parent, const char* name, const char* formName, void (*onTick)()) {
  auto* timer = Named(new QTimer(parent), name, formName);
  QObject::connect(timer, &QTimer::timeout, timer, [onTick] { onTick(); });
  return timer;
}

QAction* AddMenuItem(QMenu* menu, const char* name, const char* text, void (*onSelected)()) {
  QAction* action = menu->addAction(QString::fromUtf8(text));
  action->setObjectName(QString::fromLatin1(name));
  QObject::connect(action, &QAction::triggered, menu, [onSelected] { onSelected(); });
  return action;
}

// Keeps a menu item enabled exactly when a button is, for an item that starts what the button
// starts and must not run beside it.
class EnabledWithButton : public QObject {
 public:
  EnabledWithButton(QPushButton* button, QAction* item) : QObject(item), item_(item) {
    button->installEventFilter(this);
    item->setEnabled(button->isEnabled());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange)
      item_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
    return QObject::eventFilter(watched, event);
  }

 private:
  QAction* const item_;
};

}  // namespace

MainWindow::MainWindow() : fittedMargins_(0, 0), repaintTimer_(new QTimer(this)) {
  repaintTimer_->setSingleShot(true);
  QObject::connect(repaintTimer_, &QTimer::timeout, this, [this] {
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
  });
  setObjectName(QStringLiteral("MainWindow"));
  // A fixed form: a caption with minimise and close buttons, and no way to resize or maximise it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kOuterSize);
  move(kOuterPosition);
  focusWatch_ =
      QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && isAncestorOf(now)) lastFocus_ = now;
      });

  matchGroup = MakeGroup(this, "matchGroup", "分组框1", "章节匹配", QRect(8, 8, 592, 368));
  tocUrlLabel =
      MakeLabel(matchGroup, "tocUrlLabel", "透明标签1", "小说目录地址：", QRect(16, 16, 80, 24));
  tocUrlEdit = MakeEdit(matchGroup, "tocUrlEdit", "编辑框1",
                        "http://www.norvel.example/list/1537326.html", QRect(104, 16, 352, 24));
  matchButton = MakeButton(matchGroup, "matchButton", "按钮1", "匹配", true,
                           QRect(464, 16, 120, 40), OnMatchButtonClicked);
  linkPatternLabel = MakeLabel(matchGroup, "linkPatternLabel", "透明标签2",
                               "正则匹配公式章节地址：", QRect(16, 56, 136, 24));
  linkPatternEdit = MakeEdit(matchGroup, "linkPatternEdit", "编辑框2", "/chapter/\\d+/\\d+.html",
                             QRect(144, 56, 312, 24));
  matchCountLabel =
      MakeLabel(matchGroup, "matchCountLabel", "透明标签3", "", QRect(456, 56, 136, 24));
  linkModel =
      new ReportModel({QStringLiteral(u"序号"), QStringLiteral(u"匹配到的章节地址")}, false, this);
  linkList = MakeList(matchGroup, "linkList", "章节地址框", linkModel, false, 500,
                      QRect(8, 88, 576, 248), this);
  matchProgress = MakeBar(matchGroup, "matchProgress", "进度条1", QRect(8, 344, 576, 18));

  collectGroup = MakeGroup(this, "collectGroup", "分组框2", "采集", QRect(608, 8, 496, 368));
  filterPatternLabel = MakeLabel(collectGroup, "filterPatternLabel", "透明标签4", "过滤章节地址：",
                                 QRect(8, 16, 80, 24));
  filterPatternEdit = MakeEdit(collectGroup, "filterPatternEdit", "编辑框3",
                               "/chapter/\\d+/\\d+.html", QRect(88, 16, 216, 24));
  collectButton = MakeButton(collectGroup, "collectButton", "按钮2", "采集", false,
                             QRect(312, 16, 88, 40), OnCollectButtonClicked);
  exportButton = MakeButton(collectGroup, "exportButton", "按钮3", "输出到TXT", false,
                            QRect(408, 16, 80, 40), OnExportButtonClicked);
  PressOnEnter(tocUrlEdit, matchButton);
  PressOnEnter(linkPatternEdit, matchButton);
  PressOnEnter(filterPatternEdit, collectButton);
  chapterModel = new ReportModel({QStringLiteral(u"序号"), QStringLiteral(u"章节")}, true, this);
  chapterList = MakeList(collectGroup, "chapterList", "章节获取", chapterModel, true, 405,
                         QRect(8, 64, 480, 272), this);
  // Shift and Ctrl select several rows, for Space to tick or untick them together.
  chapterList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The header, the rows, the scroll bars and the corner: a right click on any of them is one on
  // the list.
  chapterList->installEventFilter(this);
  for (QWidget* part : chapterList->findChildren<QWidget*>())
    part->installEventFilter(this);
  collectProgress = MakeBar(collectGroup, "collectProgress", "进度条2", QRect(8, 344, 480, 18));

  largeRunDoneTimer = MakeTimer(this, "largeRunDoneTimer", "时钟1", LargeRunDoneTick);
  batchFeedTimer = MakeTimer(this, "batchFeedTimer", "时钟2", BatchFeedTick);
  smallRunDoneTimer = MakeTimer(this, "smallRunDoneTimer", "时钟3", SmallRunDoneTick);
  matchProgressTimer = MakeTimer(this, "matchProgressTimer", "时钟4", MatchProgressTick);
  collectProgressTimer = MakeTimer(this, "collectProgressTimer", "时钟5", CollectProgressTick);

  chapterMenu = new QMenu(QStringLiteral(u"菜单"), this);
  chapterMenu->setObjectName(QStringLiteral("chapterMenu"));
  AddMenuItem(chapterMenu, "selectAllItem", "全选", SelectAllChapters);
  AddMenuItem(chapterMenu, "invertSelectionItem", "反选", InvertChapterTicks);
  AddMenuItem(chapterMenu, "checkItem", "检查", CheckEmptyChapters);
  chapterMenu->addSeparator();
  AddMenuItem(chapterMenu, "recollectItem", "重新采集空章节", RecollectEmptyChapters);
  new EnabledWithButton(
      exportButton, AddMenuItem(chapterMenu, "exportEpubItem", "输出到EPUB", OnExportEpubSelected));
  InstallChapterReview(*this);

  gWindow = this;
  OnMainWindowCreated();
}

MainWindow::~MainWindow() {
  // The children go after this, and the focus moves as they do.
  QObject::disconnect(focusWatch_);
  if (gWindow == this) gWindow = nullptr;
}

QObject* MainWindow::ControlObject(Control control) const {
  switch (control) {
    case Control::MainWindow:
      return const_cast<MainWindow*>(this);
    case Control::matchGroup:
      return matchGroup;
    case Control::tocUrlLabel:
      return tocUrlLabel;
    case Control::tocUrlEdit:
      return tocUrlEdit;
    case Control::matchButton:
      return matchButton;
    case Control::linkPatternLabel:
      return linkPatternLabel;
    case Control::linkPatternEdit:
      return linkPatternEdit;
    case Control::matchCountLabel:
      return matchCountLabel;
    case Control::linkList:
      return linkList;
    case Control::matchProgress:
      return matchProgress;
    case Control::collectGroup:
      return collectGroup;
    case Control::filterPatternLabel:
      return filterPatternLabel;
    case Control::filterPatternEdit:
      return filterPatternEdit;
    case Control::collectButton:
      return collectButton;
    case Control::exportButton:
      return exportButton;
    case Control::chapterList:
      return chapterList;
    case Control::collectProgress:
      return collectProgress;
    case Control::largeRunDoneTimer:
      return largeRunDoneTimer;
    case Control::batchFeedTimer:
      return batchFeedTimer;
    case Control::smallRunDoneTimer:
      return smallRunDoneTimer;
    case Control::matchProgressTimer:
      return matchProgressTimer;
    case Control::collectProgressTimer:
      return collectProgressTimer;
    case Control::chapterMenu:
      return chapterMenu;
  }
  return nullptr;
}

ReportModel* MainWindow::ListModel(Control control) const {
  if (control == Control::linkList) return linkModel;
  if (control == Control::chapterList) return chapterModel;
  return nullptr;
}

QTreeView* MainWindow::ListView(Control control) const {
  if (control == Control::linkList) return linkList;
  if (control == Control::chapterList) return chapterList;
  return nullptr;
}

// Calls from the job threads and the workers reach the main thread one per event, and Qt would
// repaint the window after every one of them: hundreds of whole repaints a second that keep the
// main thread from serving the calls. A repaint asked for within a frame of the last one is held
// back to the end of that frame; the changes it carries are painted together then.
bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest) {
    if (repaintTimer_->isActive()) return true;
    if (sinceRepaint_.isValid() && sinceRepaint_.elapsed() < kRepaintIntervalMs) {
      repaintTimer_->start(kRepaintIntervalMs - static_cast<int>(sinceRepaint_.elapsed()));
      return true;
    }
    sinceRepaint_.start();
  }
  return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  OnMainWindowDestroyed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool inChapterList =
      widget != nullptr && (widget == chapterList || chapterList->isAncestorOf(widget));
  if (inChapterList) {
    const bool rightButton = (event->type() == QEvent::MouseButtonPress ||
                              event->type() == QEvent::MouseButtonDblClick) &&
                             static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    switch (event->type()) {
      // Qt delivers the second press of a quick pair as a double click only.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (!rightButton) break;
        ShowChapterMenu();
        return true;
      // Qt follows a right press with a context-menu event, for which the scroll bars have a
      // menu of their own: the list shows chapterMenu and nothing else. The menu key and
      // Shift+F10 raise one too, and open chapterMenu at the current row.
      case QEvent::ContextMenu:
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
          ShowChapterMenuAtCurrentRow();
        return true;
      // Not every platform turns Shift+F10 into a context-menu event.
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier) break;
        ShowChapterMenuAtCurrentRow();
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitFrame();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitFrame();
}

void MainWindow::ShowChapterMenuAtCurrentRow() {
  QWidget* viewport = chapterList->viewport();
  const QModelIndex current = chapterList->currentIndex();
  const QRect row = current.isValid() ? chapterList->visualRect(current) : QRect();
  // Below the row, a little in from the list's left edge; at the top of the list when no row is
  // current or the current one is scrolled out of sight.
  const int left = std::min(16, viewport->width() - 1);
  QPoint at(left, 0);
  if (row.isValid() && viewport->rect().intersects(row))
    at.setY(std::clamp(row.bottom() + 1, 0, viewport->height() - 1));
  // Opened from the keyboard, the menu highlights its first item, so that Enter chooses it.
  const QList<QAction*> items = chapterMenu->actions();
  const auto first = std::find_if(items.begin(), items.end(), [](const QAction* item) {
    return item->isEnabled() && item->isVisible() && !item->isSeparator();
  });
  chapterMenu->setActiveAction(first != items.end() ? *first : nullptr);
  chapterMenu->exec(viewport->mapToGlobal(at));
}

// The outer size counts the frame, as on Windows; on Linux the frame is the window manager's and
// is known only once the window is mapped. The client area is what the frame leaves of 1117 x 410
// and never more, so the window keeps its size under any window manager; a frame taller than
// 34 px clips the bottom edge of the two group boxes, as a thick caption does on Windows.
void MainWindow::FitFrame() {
  const QSize margins = frameGeometry().size() - size();
  if (margins == fittedMargins_) return;
  fittedMargins_ = margins;
  setFixedSize((kOuterSize - margins).expandedTo(QSize(1, 1)));
}

MainWindow* CurrentMainWindow() {
  return gWindow;
}

bool WindowIsClosing() {
  return gClosing.load();
}

void OnMainWindowCreated() {
  SetCaption(Control::MainWindow, Concat(ProductCaption(), BlankText(20)));
  SetProcessPriority(std::nullopt, 0);
}

void OnMainWindowDestroyed() {
  gClosing.store(true);
  // quick_exit runs the registered exit hooks but no static destructors, which job threads and
  // workers that are still running could trip over.
  std::quick_exit(0);
}

void ShowChapterMenu() {
  PopupMenu(Control::chapterMenu);
}
