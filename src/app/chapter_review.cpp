#include "app/chapter_review.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/main_window.h"
#include "app/report_model.h"
#include "app/report_view.h"

namespace {

// Follows `collectButton`: the button is enabled exactly when no matching or collection run (nor
// a re-collect) is going on, so that is when the rows are final and may be marked, and when a
// re-collect may start.
class CollectButtonWatcher : public QObject {
 public:
  CollectButtonWatcher(MainWindow& window, QAction* item)
      : QObject(&window), button_(window.collectButton), item_(item) {
    button_->installEventFilter(this);
    Refresh(window);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::EnabledChange) {
      // Once the window's teardown has begun it is no longer the current window, and its rows
      // are going away: there is nothing to follow then.
      MainWindow* window = CurrentMainWindow();
      if (window != nullptr && window->collectButton == button_) Refresh(*window);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Refresh(MainWindow& window) {
    const bool idle = button_->isEnabled();
    if (idle) window.chapterModel->MarkEmptyRows();
    // Rows exist only once a collection run has begun, and while the button is enabled that run
    // has ended.
    if (item_ != nullptr) item_->setEnabled(idle && window.chapterModel->RowCount() > 0);
  }

  QPushButton* const button_;
  QAction* const item_;
};

// The gap between the preview and the row it belongs to, and its offset right of the pointer.
constexpr int kPreviewGap = 4;
constexpr int kPreviewOffset = 12;

// The first lines of a chapter, each cut to the preview's width: a glance, not a page.
class PreviewTip : public QLabel {
 public:
  PreviewTip() : QLabel(nullptr, Qt::ToolTip | Qt::BypassGraphicsProxyWidget) {
    setObjectName(QStringLiteral("chapterPreview"));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(4);
    setPalette(QToolTip::palette());
    setFont(QToolTip::font());
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
  }

  // Shows the beginning of `chapter` beside the row at `row` (global coordinates), where the
  // pointer rests at `pointer`, in the room `screen` leaves below the row or, failing that, above
  // it but below `ceiling` (the top of the main window's client area, so a caption stays clear).
  void ShowBeside(const Text& chapter, QRect row, QPoint pointer, QRect screen, int ceiling) {
    ensurePolished();
    const int roomBelow = screen.bottom() - (row.bottom() + kPreviewGap);
    const int roomAbove = (row.top() - kPreviewGap) - std::max(screen.top(), ceiling);
    const int innerWidth = kPreviewMaxWidth - 2 * (margin() + frameWidth());
    for (int lines = kPreviewLines; lines >= 1; --lines) {
      QStringList shown = ChapterPreview(chapter, lines, 2048).split(QLatin1Char('\n'));
      for (QString& line : shown)
        line = fontMetrics().elidedText(line, Qt::ElideRight, innerWidth);
      setText(shown.join(QLatin1Char('\n')));
      resize(sizeHint().boundedTo(QSize(kPreviewMaxWidth, kPreviewMaxHeight)));
      // A platform may put a frame around even a tip; the first showing tells its width.
      if (!framed_) {
        show();
        framed_ = true;
      }
      const QSize size = frameGeometry().size();
      const bool below = size.height() <= roomBelow;
      if (!below && size.height() > roomAbove && lines > 1) continue;
      const int x = std::clamp(pointer.x() + kPreviewOffset, screen.left(),
                               std::max(screen.left(), screen.right() + 1 - size.width()));
      const int y = below || roomAbove < 0 ? row.bottom() + 1 + kPreviewGap
                                           : row.top() - kPreviewGap - size.height();
      move(x, y);
      show();
      raise();
      return;
    }
  }

 private:
  bool framed_ = false;
};

class ChapterReader;

// What the list does with the mouse and keys beyond Qt's own handling: the preview, the tick box
// that a double click toggles once, and Enter to read.
class ChapterListInput : public QObject {
 public:
  explicit ChapterListInput(MainWindow& window) : QObject(&window), window_(window) {
    window.chapterList->viewport()->installEventFilter(this);
    window.chapterList->installEventFilter(this);
    // The preview goes as the pointer leaves its row, buttons up.
    window.chapterList->viewport()->setMouseTracking(true);
  }
  ~ChapterListInput() override { delete tip_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Once the window's teardown has begun it is no longer the current window, and its members
    // are going away.
    if (CurrentMainWindow() != &window_) return QObject::eventFilter(watched, event);
    QTreeView* list = window_.chapterList;
    if (watched == list) {
      if (event->type() == QEvent::KeyPress) {
        HideTip();
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list->currentIndex().isValid()) {
          OpenChapterViewer(window_, list->currentIndex().row());
          return true;
        }
        const auto modifiers = static_cast<QKeyEvent*>(event)->modifiers();
        if (key == Qt::Key_Space && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier &&
            list->currentIndex().isValid()) {
          ToggleTicks();
          return true;
        }
      }
      return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
      case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        ShowTip(list->indexAt(help->pos()).row(), help->globalPos());
        return true;
      }
      case QEvent::MouseMove:
        if (tip_ != nullptr && tip_->isVisible() &&
            list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row() !=
                tipRow_) {
          HideTip();
        }
        break;
      case QEvent::MouseButtonPress:
        eatRelease_ = false;
        HideTip();
        break;
      case QEvent::MouseButtonDblClick:
        HideTip();
        // The press and release before it toggled the box already; the double click and its
        // release would toggle it back and open the reader.
        if (OnTickBox(static_cast<QMouseEvent*>(event))) {
          eatRelease_ = true;
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (eatRelease_) {
          eatRelease_ = false;
          return true;
        }
        break;
      case QEvent::Leave:
      case QEvent::Wheel:
      case QEvent::Hide:
        HideTip();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool OnTickBox(const QMouseEvent* event) const {
    if (event->button() != Qt::LeftButton) return false;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = window_.chapterList->indexAt(at);
    if (!index.isValid() || index.column() != 0) return false;
    return TickBoxRect(window_.chapterList->visualRect(index)).contains(at);
  }

  // The current row's tick turns over; with several rows selected, every one of them takes the
  // current row's new tick, as a Windows list with tick boxes does.
  void ToggleTicks() {
    QTreeView* list = window_.chapterList;
    ReportModel& model = *window_.chapterModel;
    const int current = list->currentIndex().row();
    const int tick = model.Tick(current) == 1 ? 0 : 1;
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (selected.size() > 1 && list->selectionModel()->isRowSelected(current)) {
      for (const QModelIndex& row : selected)
        model.SetTick(row.row(), tick);
    } else {
      model.SetTick(current, tick);
    }
  }

  void ShowTip(int row, QPoint pointer) {
    const Text chapter = window_.chapterModel->CellText(row, 1);
    if (row < 0 || chapter.empty()) {
      HideTip();
      return;
    }
    QTreeView* list = window_.chapterList;
    QWidget* viewport = list->viewport();
    const QRect cell = list->visualRect(window_.chapterModel->index(row, 0));
    const QRect rowRect(viewport->mapToGlobal(QPoint(0, cell.top())),
                        QSize(viewport->width(), cell.height()));
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (screen == nullptr) screen = window_.screen();
    if (tip_ == nullptr) tip_ = new PreviewTip();
    tipRow_ = row;
    tip_->ShowBeside(chapter, rowRect, pointer, screen->availableGeometry(),
                     window_.mapToGlobal(QPoint(0, 0)).y());
  }

  void HideTip() {
    if (tip_ != nullptr) tip_->hide();
    tipRow_ = -1;
  }

  MainWindow& window_;
  PreviewTip* tip_ = nullptr;
  int tipRow_ = -1;
  bool eatRelease_ = false;
};

// How much larger than the window's font the reading font is, the size of one zoom step, and the
// bounds of the zoom.
constexpr double kReadingScale = 1.5;
constexpr double kZoomStepPoints = 1.0;
constexpr double kMinReadingPoints = 8.0;
constexpr double kMaxReadingPoints = 48.0;
// How much larger than the text the heading is.
constexpr double kHeadingScale = 1.4;
// Steps zoomed in (negative: out) since the program started; every reader uses it.
int gZoomSteps = 0;

// The room around the text, and the reader's size on a large enough screen.
constexpr int kPageMargin = 28;
constexpr QSize kReaderSize(760, 680);

// Whether `c` is white space that a site puts before a paragraph: spaces, tabs, ideographic and
// no-break spaces.
bool IsIndentSpace(QChar c) {
  return c.isSpace() || c == QChar(0x3000);
}

// The chapter's first line that holds anything (a cleaned chapter may begin with an empty one),
// without its indent; empty when there is none.
QString HeadingOf(const QStringList& lines, qsizetype* at = nullptr) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) continue;
    if (at != nullptr) *at = i;
    return lines[i].trimmed();
  }
  return {};
}

// The page as the reader shows it: the heading first, then every other line as the chapter has
// it, except that each line holding text starts with exactly two ideographic spaces, whatever
// indent the site gave it, and a line of white space alone is empty.
QString ReadingText(const QString& chapter) {
  const QStringList lines = chapter.split(QLatin1Char('\n'));
  qsizetype heading = 0;
  QStringList page{HeadingOf(lines, &heading)};
  if (page.front().isEmpty()) return {};
  static const QString kIndent(2, QChar(0x3000));
  for (qsizetype i = heading + 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    qsizetype start = 0;
    while (start < line.size() && IsIndentSpace(line[start]))
      ++start;
    page << (start == line.size() ? QString() : kIndent + line.mid(start));
  }
  return page.join(QLatin1Char('\n'));
}

class ChapterReader : public QDialog {
 public:
  explicit ChapterReader(MainWindow& window) : QDialog(&window), window_(window) {
    setObjectName(QStringLiteral("chapterViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    page_ = new QPlainTextEdit(this);
    page_->setObjectName(QStringLiteral("chapterText"));
    page_->setReadOnly(true);
    // Selectable with the mouse and copied with Ctrl+C, but without a caret: the arrow keys,
    // Page Up / Page Down, Space, Home and End scroll the page, as in a book.
    page_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page_->document()->setUndoRedoEnabled(false);
    page_->setFrameShape(QFrame::NoFrame);
    page_->document()->setDocumentMargin(kPageMargin);

    find_ = new QLineEdit(this);
    find_->setObjectName(QStringLiteral("findEdit"));
    find_->setPlaceholderText(QStringLiteral(u"查找"));
    find_->setClearButtonEnabled(true);
    find_->hide();
    previous_ = MakeButton("previousChapterButton", u"上一章", u"上一章（←）");
    next_ = MakeButton("nextChapterButton", u"下一章", u"下一章（→）");
    connect(previous_, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { Step(1); });

    place_ = new QLabel(this);
    place_->setObjectName(QStringLiteral("placeLabel"));
    place_->setToolTip(QStringLiteral(u"第几章 / 共几章"));
    zoom_ = new QLabel(this);
    zoom_->setObjectName(QStringLiteral("zoomLabel"));
    zoom_->setToolTip(QStringLiteral(u"Ctrl+= 放大，Ctrl+- 缩小，Ctrl+0 还原"));

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 4, 8, 8);
    bar->setSpacing(12);
    bar->addWidget(find_, 1);
    bar->addStretch();
    bar->addWidget(place_);
    bar->addWidget(zoom_);
    bar->addWidget(previous_);
    bar->addWidget(next_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(page_, 1);
    layout->addLayout(bar);

    AddKeys({QKeySequence(Qt::Key_Left)}, [this] { Step(-1); });
    AddKeys({QKeySequence(Qt::Key_Right)}, [this] { Step(1); });
    AddKeys({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
            [this] { Zoom(1); });
    AddKeys({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { Zoom(-1); });
    AddKeys({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { Zoom(0); });
    AddKeys({QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { OpenFind(); });
    AddKeys({QKeySequence(Qt::Key_F3)}, [this] { Find(false); });
    AddKeys({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { Find(true); });
    // In the find box, Enter finds on, Shift+Enter back, and Esc leaves the box, not the reader.
    connect(find_, &QLineEdit::returnPressed, this,
            [this] { Find(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    auto* leaveFind = new QShortcut(QKeySequence(Qt::Key_Escape), find_);
    leaveFind->setContext(Qt::WidgetShortcut);
    connect(leaveFind, &QShortcut::activated, this, [this] {
      find_->hide();
      page_->setFocus();
    });

    ApplyZoom();
    PlaceOver(window);
  }

  void ShowRow(int row) {
    const ReportModel& model = *window_.chapterModel;
    row_ = row;
    const Text chapter = model.CellText(row, 1);
    const QString text = ChapterDisplayText(chapter);
    // The chapter's own heading, or, for a row without one, the row's number.
    const QString heading = HeadingOf(text.split(QLatin1Char('\n')));
    setWindowTitle(heading.isEmpty() ? ChapterDisplayText(model.CellText(row, 0)) : heading);
    page_->setPlainText(ReadingText(text));
    FormatHeading();
    page_->setPlaceholderText(chapter.empty() ? QStringLiteral(u"本章为空") : QString());
    place_->setText(QStringLiteral("%1 / %2").arg(row + 1).arg(model.RowCount()));
    previous_->setEnabled(row > 0);
    next_->setEnabled(row + 1 < model.RowCount());
    // The list follows the reader, so that closing it leaves the user where the reading ended.
    QTreeView* list = window_.chapterList;
    const QModelIndex index = model.index(row, 0);
    if (index.isValid()) list->setCurrentIndex(index);
  }

  void Step(int by) {
    const int row = row_ + by;
    if (row < 0 || row >= window_.chapterModel->RowCount()) return;
    ShowRow(row);
  }

 private:
  QPushButton* MakeButton(const char* name, const char16_t* text, const char16_t* tip) {
    auto* button = new QPushButton(QString::fromUtf16(text), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromUtf16(tip));
    // The keys stay with the page; the buttons are for the mouse.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
  }

  template <typename Action>
  void AddKeys(std::initializer_list<QKeySequence> keys, Action action) {
    for (const QKeySequence& key : keys) {
      auto* shortcut = new QShortcut(key, this);
      shortcut->setContext(Qt::WindowShortcut);
      connect(shortcut, &QShortcut::activated, this, action);
    }
  }

  void Zoom(int steps) {
    gZoomSteps = steps == 0 ? 0 : gZoomSteps + steps;
    ApplyZoom();
  }

  void ApplyZoom() {
    const double base = QApplication::font().pointSizeF() * kReadingScale;
    const double points =
        std::clamp(base + gZoomSteps * kZoomStepPoints, kMinReadingPoints, kMaxReadingPoints);
    // Steps past a bound are not counted, so zooming back acts at once.
    gZoomSteps = static_cast<int>((points - base) / kZoomStepPoints);
    QFont font = page_->font();
    font.setPointSizeF(points);
    page_->setFont(font);
    FormatHeading();
    zoom_->setText(QStringLiteral("%1%").arg(qRound(points / base * 100)));
  }

  // The heading, the page's first line, larger than the text and bold, at any zoom.
  void FormatHeading() {
    QTextCursor heading(page_->document()->firstBlock());
    heading.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setFontPointSize(page_->font().pointSizeF() * kHeadingScale);
    heading.setCharFormat(format);
  }

  void OpenFind() {
    find_->show();
    find_->setFocus(Qt::ShortcutFocusReason);
    find_->selectAll();
  }

  // Finds the find box's text from the cursor on, going round to the other end once.
  void Find(bool backward) {
    const QString wanted = find_->text();
    if (wanted.isEmpty()) {
      OpenFind();
      return;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = page_->find(wanted, flags);
    if (!found) {
      const QTextCursor kept = page_->textCursor();
      page_->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
      found = page_->find(wanted, flags);
      if (!found) page_->setTextCursor(kept);
    }
    QPalette palette = find_->palette();
    palette.setColor(QPalette::Base, found ? QApplication::palette().color(QPalette::Base)
                                           : QColor(0xFF, 0xE0, 0xE0));
    find_->setPalette(palette);
  }

  // Over the middle of the main window, as large as the screen comfortably allows.
  void PlaceOver(const QWidget& window) {
    const QRect screen = window.screen()->availableGeometry();
    const QSize size =
        kReaderSize.boundedTo(QSize(screen.width() * 9 / 10, screen.height() * 9 / 10));
    resize(size);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(window.frameGeometry().center());
    move(std::clamp(frame.left(), screen.left(),
                    std::max(screen.left(), screen.right() - size.width())),
         std::clamp(frame.top(), screen.top(),
                    std::max(screen.top(), screen.bottom() - size.height())));
  }

  MainWindow& window_;
  int row_ = -1;
  QPlainTextEdit* page_;
  QLineEdit* find_;
  QLabel* place_;
  QLabel* zoom_;
  QPushButton* previous_;
  QPushButton* next_;
};

ChapterReader* OpenReader(MainWindow& window) {
  for (ChapterReader* reader : window.findChildren<ChapterReader*>()) {
    // A closed reader lingers until its deletion.
    if (reader->isVisible()) return reader;
  }
  return nullptr;
}

}  // namespace

void InstallChapterReview(MainWindow& window) {
  new CollectButtonWatcher(
      window, window.chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem")));
  new ChapterListInput(window);
  QObject::connect(window.chapterList, &QAbstractItemView::doubleClicked, &window,
                   [&window](const QModelIndex& index) { OpenChapterViewer(window, index.row()); });
}

QDialog* OpenChapterViewer(MainWindow& window, int row) {
  if (row < 0 || row >= window.chapterModel->RowCount()) return nullptr;
  ChapterReader* reader = OpenReader(window);
  if (reader == nullptr) reader = new ChapterReader(window);
  reader->ShowRow(row);
  reader->show();
  reader->raise();
  reader->activateWindow();
  reader->findChild<QPlainTextEdit*>()->setFocus(Qt::ActiveWindowFocusReason);
  return reader;
}
