// Reading the chapter list: the preview of a chapter's beginning, the tip on hover, the viewer on
// a double click, the marks on empty rows and when the re-collect item can be chosen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <cmath>
#include <memory>

#include "app/chapter_review.h"
#include "app/main_window.h"
#include "app/report_model.h"
#include "app/report_view.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "workflow/window_ops.h"

namespace {

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A chapter of `lines` lines in GBK, each ending in CR LF, with markup-like characters, leading
// spaces and characters outside ASCII on every line.
Text ChapterOf(int lines) {
  Text text;
  for (int i = 1; i <= lines; ++i)
    text += Utf8ToAnsi("    第" + std::to_string(i) + "行 <b>“粗” & 细</b>") + "\r\n";
  return text;
}

// Lines first..last of `ChapterOf`, decoded and joined with "\n".
QString LinesOf(int first, int last) {
  QStringList lines;
  for (int i = first; i <= last; ++i)
    lines << Q("    第") + QString::number(i) + Q("行 <b>“粗” & 细</b>");
  return lines.join(QLatin1Char('\n'));
}

TEST(ChapterPreview, TakesTheBeginningOfAChapter) {
  const QString more = QStringLiteral("\n") + QChar(0x2026);
  struct Case {
    const char* what;
    Text text;
    int maxLines;
    int maxBytes;
    QString expected;
  };
  const Case cases[] = {
      {"empty", "", 20, 4096, ""},
      {"fewer lines than the preview", ChapterOf(3), 20, 4096, LinesOf(1, 3)},
      {"exactly the preview's lines", ChapterOf(20), 20, 4096, LinesOf(1, 20)},
      {"more lines than the preview", ChapterOf(25), 20, 4096, LinesOf(1, 20) + more},
      {"a last line without its line end", "a\r\nb", 20, 4096, "a\nb"},
      {"empty lines count as lines", "a\r\n\r\n\r\nb\r\n", 3, 4096, QStringLiteral("a\n\n") + more},
      {"the byte limit never splits a character", Utf8ToAnsi("中文字"), 20, 3,
       Q("中") + QChar(0x2026)},
      {"the byte limit inside a line end", "ab\r\ncd\r\n", 20, 3,
       QStringLiteral("ab") + QChar(0x2026)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChapterPreview(c.text, c.maxLines, c.maxBytes), c.expected) << c.what;
  }
}

// The page the reader shows for `ChapterOf(last)`: line 1, the heading, without its indent; every
// other line indented by exactly two ideographic spaces in place of the four ASCII spaces; the
// last line end kept.
QString ReadingOf(int last) {
  QStringList lines{LinesOf(1, 1).trimmed()};
  for (int i = 2; i <= last; ++i)
    lines << QString(2, QChar(0x3000)) + LinesOf(i, i).trimmed();
  return lines.join(QLatin1Char('\n')) + QStringLiteral("\n");
}

class ChapterReviewTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->show();
  }

  // Rows with these chapter texts, shown in the view.
  void Fill(const std::vector<Text>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int row = static_cast<int>(i);
      ListInsertRow(Control::chapterList, row, ToText(row + 1));
      ListSetCellText(Control::chapterList, row, 1, texts[i]);
    }
    ASSERT_TRUE(PumpUntil([&] {
      return window_->chapterList->model()->rowCount() == static_cast<int>(texts.size());
    }));
  }

  QPoint CellCentre(int row, int column) const {
    return window_->chapterList->visualRect(window_->chapterModel->index(row, column)).center();
  }

  void Hover(int row) {
    QWidget* viewport = window_->chapterList->viewport();
    const QPoint at = CellCentre(row, 1);
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
  }

  void DoubleClick(int row, int column) {
    QWidget* viewport = window_->chapterList->viewport();
    const QPointF at = CellCentre(row, column);
    const QPointF global = viewport->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held =
          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
      QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }

  // The viewer on show; closed ones may linger until their deletion.
  QDialog* ShownViewer() const {
    for (QDialog* viewer : window_->findChildren<QDialog*>(QStringLiteral("chapterViewer"))) {
      if (viewer->isVisible()) return viewer;
    }
    return nullptr;
  }

  QLabel* Preview() const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QStringLiteral("chapterPreview")) return qobject_cast<QLabel*>(top);
    }
    return nullptr;
  }

  QAction* Item() const {
    return window_->chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem"));
  }

  std::unique_ptr<MainWindow> window_;
};

// The preview is a glance: a few lines in a small tip that never covers the row under the pointer
// nor rises over the main window's caption, wherever the window stands on the screen.
TEST_F(ChapterReviewTest, HoveringARowShowsAFewLinesBesideTheRow) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(25), "", ChapterOf(2), ChapterOf(9000 / 40)}));
  const QRect screen = window_->screen()->availableGeometry();
  QWidget* viewport = window_->chapterList->viewport();
  struct Case {
    const char* what;
    int windowTop;  // relative to the screen's top
    int row;
    QString expected;  // the preview's text; empty: at most that many lines, cut short
  };
  const QString more = QStringLiteral("\n") + QChar(0x2026);
  const int rowHeight =
      window_->chapterList->visualRect(window_->chapterModel->index(0, 0)).height();
  // Where the list's first row lies below the window's top.
  const int firstRow = viewport->mapTo(window_.get(), QPoint(0, 0)).y();
  const Case cases[] = {
      {"room below the row", 50, 0, LinesOf(1, kPreviewLines) + more},
      {"a short chapter", 50, 2, LinesOf(1, 2)},
      {"a long chapter", 50, 3, LinesOf(1, kPreviewLines) + more},
      // The row sits near the screen's bottom: the preview goes above it.
      {"no room below", screen.height() - firstRow - 4 * rowHeight, 3,
       LinesOf(1, kPreviewLines) + more},
      // Near the bottom and just under the window's top: the preview shrinks to fit.
      {"little room either side", screen.height() - firstRow - 2 * rowHeight, 0, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_->move(screen.left() + 50, screen.top() + c.windowTop);
    ASSERT_TRUE(PumpUntil([&] { return window_->y() == screen.top() + c.windowTop; }));
    Hover(c.row);
    QLabel* tip = Preview();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tip->isVisible(); }));
    const QRect shown = tip->frameGeometry();
    EXPECT_LE(shown.width(), kPreviewMaxWidth);
    EXPECT_LE(shown.height(), kPreviewMaxHeight);
    EXPECT_TRUE(screen.contains(shown))
        << "screen " << screen.x() << "," << screen.y() << " " << screen.width() << "x"
        << screen.height() << "; preview " << shown.x() << "," << shown.y() << " " << shown.width()
        << "x" << shown.height();
    const QRect cell = window_->chapterList->visualRect(window_->chapterModel->index(c.row, 0));
    const QRect row(viewport->mapToGlobal(QPoint(0, cell.top())),
                    QSize(viewport->width(), cell.height()));
    EXPECT_FALSE(shown.intersects(row));
    EXPECT_GE(shown.top(), window_->mapToGlobal(QPoint(0, 0)).y());
    const QStringList lines = tip->text().split(QLatin1Char('\n'));
    EXPECT_LE(lines.size(), kPreviewLines + 1);
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(tip->text(), c.expected);
    } else {
      EXPECT_EQ(lines.front(), LinesOf(1, 1));
      EXPECT_EQ(lines.back(), QString(QChar(0x2026)));
    }
  }

  // An empty row has nothing to show, and the preview of the row before goes away; so it does
  // when the pointer moves on to another row.
  window_->move(screen.left() + 50, screen.top() + 50);
  Hover(1);
  EXPECT_FALSE(Preview()->isVisible());
  Hover(0);
  EXPECT_TRUE(Preview()->isVisible());
  const QPointF next = CellCentre(2, 1);
  QMouseEvent move(QEvent::MouseMove, next, viewport->mapToGlobal(next), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  EXPECT_FALSE(Preview()->isVisible());
  EXPECT_EQ(ListGetCellText(Control::chapterList, 0, 1), ChapterOf(25));
}

TEST_F(ChapterReviewTest, DoubleClickingARowOpensItsWholeChapterToRead) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(3), ChapterOf(200), "", "\r\n" + ChapterOf(2)}));
  ListSetTick(Control::chapterList, 0, 1);

  DoubleClick(1, 1);
  QPointer<QDialog> viewer = ShownViewer();
  ASSERT_FALSE(viewer.isNull());
  EXPECT_EQ(viewer->windowTitle(), LinesOf(1, 1).trimmed());
  auto* page = viewer->findChild<QPlainTextEdit*>(QStringLiteral("chapterText"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->toPlainText(), ReadingOf(200));
  EXPECT_TRUE(page->isReadOnly());
  EXPECT_TRUE(page->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
  // Reading changes no tick and no text.
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 0);
  EXPECT_EQ(ListGetCellText(Control::chapterList, 1, 1), ChapterOf(200));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(page, &escape);
  EXPECT_TRUE(PumpUntil([&] { return viewer.isNull() || !viewer->isVisible(); }));

  // A row without text: the title is the row's number alone, and the page says so.
  DoubleClick(2, 1);
  viewer = ShownViewer();
  ASSERT_FALSE(viewer.isNull());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("3"));
  EXPECT_TRUE(viewer->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
  EXPECT_EQ(viewer->findChild<QPlainTextEdit*>()->placeholderText(), QStringLiteral(u"本章为空"));
  viewer->close();
  EXPECT_TRUE(PumpUntil([&] { return viewer.isNull() || !viewer->isVisible(); }));

  // A chapter that begins with an empty line is titled with its first line that holds text, and
  // the page begins with it; the title leaves out the line's indent.
  DoubleClick(3, 1);
  viewer = ShownViewer();
  ASSERT_FALSE(viewer.isNull());
  EXPECT_EQ(viewer->windowTitle(), LinesOf(1, 1).trimmed());
  EXPECT_EQ(viewer->findChild<QPlainTextEdit*>()->toPlainText(), ReadingOf(2));
  viewer->close();
}

TEST_F(ChapterReviewTest, EmptyRowsAreMarkedOnceNoRunIsGoingOn) {
  ASSERT_NE(Item(), nullptr);
  EXPECT_FALSE(Item()->isEnabled());
  ASSERT_NO_FATAL_FAILURE(Fill({"a\r\n", "", "c\r\n", ""}));
  ListSetTick(Control::chapterList, 1, 1);
  auto marked = [&](int row) { return window_->chapterModel->Marked(row); };
  // While a run fills the list (collectButton disabled) nothing is marked yet.
  EXPECT_FALSE(marked(1));

  SetDisabled(Control::collectButton, 0);
  EXPECT_TRUE(Item()->isEnabled());
  const bool expected[] = {false, true, false, true};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(marked(row), expected[row]) << "row " << row;
    const QVariant colour =
        window_->chapterModel->data(window_->chapterModel->index(row, 0), Qt::ForegroundRole);
    EXPECT_EQ(colour.isValid(), expected[row]);
    if (colour.isValid()) {
      EXPECT_EQ(colour.value<QBrush>().color(), MarkColour());
    }
    EXPECT_EQ(ListGetCellText(Control::chapterList, row, 0), ToText(row + 1));
  }
  EXPECT_EQ(ListGetCellText(Control::chapterList, 1, 1), "");
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 1);

  // A run takes the item away and leaves the marks; its end marks the rows afresh.
  SetDisabled(Control::collectButton, 1);
  EXPECT_FALSE(Item()->isEnabled());
  ListSetCellText(Control::chapterList, 1, 1, "b\r\n");
  EXPECT_TRUE(marked(1));
  SetDisabled(Control::collectButton, 0);
  EXPECT_FALSE(marked(1));
  EXPECT_TRUE(marked(3));

  // Without rows there is nothing to re-collect.
  SetDisabled(Control::collectButton, 1);
  ListDeleteAll(Control::chapterList);
  SetDisabled(Control::collectButton, 0);
  EXPECT_FALSE(Item()->isEnabled());
}

// WCAG 2 contrast ratio of two colours: relative luminances, lighter over darker, each plus 0.05.
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A pixel of the mark's hue: clearly red, whatever the smoothing of the glyph's edges.
bool Reddish(QRgb pixel) {
  return qRed(pixel) > 100 && qRed(pixel) > 2 * qGreen(pixel) + 20 &&
         qRed(pixel) > 2 * qBlue(pixel) + 20;
}

int ReddishPixels(const QImage& image, QRect area) {
  int count = 0;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x)
      count += Reddish(image.pixel(x, y)) ? 1 : 0;
  }
  return count;
}

// The mark reads well on white and on a selected row, and colours the number alone.
TEST_F(ChapterReviewTest, AMarkIsReadableSelectedOrNotAndLeavesTheTickBoxAlone) {
  const QPalette palette = window_->chapterList->palette();
  EXPECT_GE(Contrast(MarkColour(), Qt::white), 4.5);
  EXPECT_GE(Contrast(MarkColour(), palette.color(QPalette::Base)), 4.5);
  EXPECT_GE(Contrast(MarkColour(), MarkPatchColour(palette)), 4.5);

  ASSERT_NO_FATAL_FAILURE(Fill({"", "", "b\r\n"}));
  for (int row : {0, 1})
    ListSetTick(Control::chapterList, row, 1);
  SetDisabled(Control::collectButton, 0);
  ASSERT_TRUE(window_->chapterModel->Marked(0));
  QTreeView* list = window_->chapterList;
  list->setCurrentIndex(window_->chapterModel->index(1, 0));
  ASSERT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex()));
  const QImage shot = list->viewport()->grab().toImage();
  for (int row : {0, 1}) {
    SCOPED_TRACE(row == 1 ? "selected" : "not selected");
    const QRect cell = list->visualRect(window_->chapterModel->index(row, 0));
    const QRect box = TickBoxRect(cell);
    const QRect number(box.right() + 1, cell.top(), cell.right() - box.right(), cell.height());
    EXPECT_GT(ReddishPixels(shot, number), 0);
    EXPECT_EQ(ReddishPixels(shot, box.adjusted(-1, -1, 1, 1)), 0);
  }
  // An unmarked row has no red at all.
  EXPECT_EQ(ReddishPixels(shot, list->visualRect(window_->chapterModel->index(2, 0))), 0);
}

// A double click on a tick box is two clicks on the box: the first toggles it, the second is a
// double click that must neither toggle it back nor open the reader.
TEST_F(ChapterReviewTest, ADoubleClickOnATickBoxTogglesItOnceAndOpensNothing) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(3), ChapterOf(4)}));
  QTreeView* list = window_->chapterList;
  const QRect box = TickBoxRect(list->visualRect(window_->chapterModel->index(1, 0)));
  const QPointF at(list->viewport()->mapTo(window_.get(), box.center()));
  const QPointF global(window_->mapToGlobal(at));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, at, global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(window_->windowHandle(), &event);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 0);
  EXPECT_EQ(ShownViewer(), nullptr);

  // A double click beside the box still opens the reader, and leaves the tick alone.
  DoubleClick(1, 1);
  EXPECT_NE(ShownViewer(), nullptr);
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 1);
  ShownViewer()->close();
}

// With the chapter column widened past the list, a click on a row keeps the numbers in sight.
TEST_F(ChapterReviewTest, AClickOnAWideRowDoesNotScrollSideways) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(3), ChapterOf(4), ChapterOf(5)}));
  QTreeView* list = window_->chapterList;
  list->header()->resizeSection(1, 3 * list->viewport()->width());
  QCoreApplication::processEvents();
  ASSERT_GT(list->horizontalScrollBar()->maximum(), 0);
  for (int column : {1, 0}) {
    SCOPED_TRACE(column);
    const QPoint inside = list->visualRect(window_->chapterModel->index(1, column)).center();
    const QPointF at(
        list->viewport()->mapTo(window_.get(), QPoint(std::min(inside.x(), 200), inside.y())));
    const QPointF global(window_->mapToGlobal(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, at, global, Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(window_->windowHandle(), &event);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(list->visualRect(window_->chapterModel->index(1, 0)).left(), 0);
  }
  // Going down a row with the keyboard keeps them too.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(list, &down);
  EXPECT_EQ(list->currentIndex().row(), 2);
  EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
}

// The menu key and Shift+F10 reach the focused list as a context-menu event from the keyboard;
// the chapter menu opens there, at the current row, so every item can be reached without a mouse.
TEST_F(ChapterReviewTest, TheKeyboardOpensTheChapterMenuAtTheCurrentRow) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(3), ChapterOf(4), ChapterOf(5)}));
  QTreeView* list = window_->chapterList;
  QWidget* viewport = list->viewport();
  struct Case {
    int row;
    bool shiftF10;  // else the menu key, which the platform turns into a context-menu event
  };
  for (const Case& c : {Case{-1, false}, Case{2, false}, Case{1, true}}) {
    const int row = c.row;
    SCOPED_TRACE(testing::Message() << row << (c.shiftF10 ? " Shift+F10" : " menu key"));
    window_->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return window_->isActiveWindow(); }));
    list->setCurrentIndex(row < 0 ? QModelIndex() : window_->chapterModel->index(row, 0));
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    QMenu* opened = nullptr;
    QPoint openedAt;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        opened = menu;
        openedAt = menu->pos();
        menu->close();
      }
    });
    watcher.start(5);
    if (c.shiftF10) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
      QApplication::sendEvent(list, &key);
    } else {
      QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
      QApplication::sendEvent(window_->windowHandle(), &key);
    }
    ASSERT_TRUE(PumpUntil([&] { return opened != nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(opened, window_->chapterMenu);
    // Just below the current row, or at the list's top without one.
    const int expectedTop =
        row < 0 ? viewport->mapToGlobal(QPoint(0, 0)).y()
                : viewport->mapToGlobal(
                              list->visualRect(window_->chapterModel->index(row, 0)).bottomLeft())
                          .y() +
                      1;
    EXPECT_EQ(openedAt.y(), expectedTop);
  }
}

// The reader: one window while it is open; a reading font larger than the window's, zoomed by keys
// and kept; the chapters before and after without closing it; the list following; find; Esc.
TEST_F(ChapterReviewTest, TheReaderReadsOnFromChapterToChapter) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(3), "", ChapterOf(5), ChapterOf(7)}));
  QTreeView* list = window_->chapterList;
  DoubleClick(0, 1);
  QPointer<QDialog> reader = ShownViewer();
  ASSERT_FALSE(reader.isNull());
  auto* page = reader->findChild<QPlainTextEdit*>(QStringLiteral("chapterText"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == page; }));
  EXPECT_GT(page->font().pointSizeF(), QApplication::font().pointSizeF());
  EXPECT_GE(page->document()->documentMargin(), 16);
  EXPECT_GE(reader->width(), 600);
  EXPECT_GE(reader->height(), 400);

  // Keys go where the focus is, as the keyboard's do.
  auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
  };
  auto showing = [&](int row) {
    SCOPED_TRACE(row);
    const QString pages[] = {ReadingOf(3), QString(), ReadingOf(5), ReadingOf(7)};
    EXPECT_EQ(reader->windowTitle(), row == 1 ? QStringLiteral("2") : LinesOf(1, 1).trimmed());
    EXPECT_EQ(page->toPlainText(), pages[row]);
    EXPECT_EQ(list->currentIndex().row(), row);
    auto* place = reader->findChild<QLabel*>(QStringLiteral("placeLabel"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->text(), QString::number(row + 1) + QStringLiteral(" / 4"));
  };

  // Right and Left, and the two buttons; the ends go no further.
  auto* previous = reader->findChild<QPushButton*>(QStringLiteral("previousChapterButton"));
  auto* next = reader->findChild<QPushButton*>(QStringLiteral("nextChapterButton"));
  ASSERT_NE(previous, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(previous->isEnabled());
  press(Qt::Key_Left);
  showing(0);
  press(Qt::Key_Right);
  showing(1);
  EXPECT_EQ(page->placeholderText(), QStringLiteral(u"本章为空"));
  next->click();
  showing(2);
  EXPECT_TRUE(page->placeholderText().isEmpty());
  press(Qt::Key_Right);
  showing(3);
  EXPECT_FALSE(next->isEnabled());
  press(Qt::Key_Right);
  showing(3);
  previous->click();
  showing(2);

  // Zoom in, out and back; the zoom outlives the reader.
  const double base = page->font().pointSizeF();
  press(Qt::Key_Equal, Qt::ControlModifier);
  press(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(page->font().pointSizeF(), base);
  const double zoomed = page->font().pointSizeF();
  press(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(page->font().pointSizeF(), zoomed);
  EXPECT_GT(page->font().pointSizeF(), base);
  press(Qt::Key_Equal, Qt::ControlModifier);

  // Find in the chapter: Ctrl+F, the text, Enter; Esc leaves the find box, not the reader.
  press(Qt::Key_F, Qt::ControlModifier);
  auto* find = reader->findChild<QLineEdit*>(QStringLiteral("findEdit"));
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->isVisible());
  EXPECT_TRUE(find->hasFocus());
  find->setText(QStringLiteral(u"第4行"));
  press(Qt::Key_Return);
  EXPECT_EQ(page->textCursor().selectedText(), QStringLiteral(u"第4行"));
  press(Qt::Key_Escape);
  EXPECT_FALSE(find->isVisible());
  EXPECT_TRUE(reader->isVisible());

  // A double click on another row shows it in the same reader.
  DoubleClick(3, 1);
  EXPECT_EQ(ShownViewer(), reader.data());
  showing(3);

  press(Qt::Key_Escape);
  ASSERT_TRUE(PumpUntil([&] { return reader.isNull() || !reader->isVisible(); }));
  DoubleClick(0, 1);
  reader = ShownViewer();
  ASSERT_FALSE(reader.isNull());
  page = reader->findChild<QPlainTextEdit*>(QStringLiteral("chapterText"));
  EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == page; }));
  EXPECT_EQ(page->font().pointSizeF(), zoomed);
  press(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(page->font().pointSizeF(), base);
  reader->close();
}

// A chapter set out as a book's page: its heading first, larger and bold at any zoom; every
// paragraph indented by two ideographic spaces whatever the site put there; no caret, the keys
// scrolling the page; the caption the heading alone; the place in the list and the zoom in the
// bar. Closing the reader deletes it.
TEST_F(ChapterReviewTest, TheReaderSetsOutAChapterAsABookPage) {
  std::vector<Text> texts(300, ChapterOf(2));
  const char* chapter =
      "\r\n  第288章 故人重逢  \r\n\r\n    一段。\r\n\u3000\u3000二段。\r\n\t三段。\r\n四段，"
      "  中间的空格不动。\r\n \u3000 \r\n\u3000五段。\r\n";
  texts[287] = Utf8ToAnsi(chapter) + ChapterOf(120);
  ASSERT_NO_FATAL_FAILURE(Fill(texts));
  window_->chapterList->scrollTo(window_->chapterModel->index(287, 0));
  DoubleClick(287, 1);
  QPointer<QDialog> reader = ShownViewer();
  ASSERT_FALSE(reader.isNull());
  auto* page = reader->findChild<QPlainTextEdit*>(QStringLiteral("chapterText"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == page; }));
  auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
  };
  press(Qt::Key_0, Qt::ControlModifier);

  EXPECT_EQ(reader->windowTitle(), Q("第288章 故人重逢"));
  const QString indent(2, QChar(0x3000));
  EXPECT_TRUE(page->toPlainText().startsWith(Q("第288章 故人重逢\n\n") + indent + Q("一段。\n") +
                                             indent + Q("二段。\n") + indent + Q("三段。\n") +
                                             indent + Q("四段，  中间的空格不动。\n\n") + indent +
                                             Q("五段。\n") + indent + LinesOf(1, 1).trimmed()))
      << page->toPlainText().left(120).toStdString();
  // The row keeps its text as the site gave it.
  EXPECT_EQ(ListGetCellText(Control::chapterList, 287, 1), texts[287]);

  auto* place = reader->findChild<QLabel*>(QStringLiteral("placeLabel"));
  auto* zoom = reader->findChild<QLabel*>(QStringLiteral("zoomLabel"));
  ASSERT_NE(place, nullptr);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(place->text(), QStringLiteral("288 / 300"));
  EXPECT_EQ(zoom->text(), QStringLiteral("100%"));
  EXPECT_TRUE(place->isVisible());
  EXPECT_TRUE(zoom->isVisible());

  // The heading is bold and larger than the text, at 100% and zoomed; the text is neither.
  auto heading = [&] { return page->document()->firstBlock().begin().fragment().charFormat(); };
  auto text = [&] {
    return page->document()->findBlockByNumber(2).begin().fragment().charFormat().font();
  };
  const double normal = page->font().pointSizeF();
  for (int zoomedIn = 0; zoomedIn < 2; ++zoomedIn) {
    SCOPED_TRACE(zoomedIn);
    EXPECT_EQ(heading().fontWeight(), QFont::Bold);
    EXPECT_GE(heading().fontPointSize(), page->font().pointSizeF() * 1.2);
    EXPECT_NE(text().weight(), QFont::Bold);
    EXPECT_EQ(text().pointSizeF(), page->font().pointSizeF());
    press(Qt::Key_Equal, Qt::ControlModifier);
  }
  // The zoom is the text's size against its size at 100%.
  EXPECT_GT(page->font().pointSizeF(), normal);
  EXPECT_EQ(zoom->text(), QString::number(qRound(page->font().pointSizeF() / normal * 100)) + "%");
  press(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(zoom->text(), QStringLiteral("100%"));

  // No caret: where the text cursor stands (the empty line under the heading) the page shows
  // nothing but its background.
  QTextCursor onEmptyLine(page->document()->findBlockByNumber(1));
  page->setTextCursor(onEmptyLine);
  ASSERT_TRUE(page->hasFocus());
  const QRect caret = page->cursorRect();
  const QImage shown = page->viewport()->grab().toImage();
  const QColor background = page->palette().color(QPalette::Base);
  for (int y = caret.top(); y <= caret.bottom(); ++y) {
    for (int x = caret.left() - 1; x <= caret.right() + 1; ++x)
      ASSERT_EQ(shown.pixelColor(x, y), background) << x << "," << y;
  }

  // The keys scroll the page at once, as in a book.
  QScrollBar* bar = page->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(0);
  press(Qt::Key_Down);
  EXPECT_GT(bar->value(), 0);
  const int afterDown = bar->value();
  press(Qt::Key_PageDown);
  EXPECT_GT(bar->value(), afterDown + 1);
  press(Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  press(Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
  press(Qt::Key_Space);
  EXPECT_GT(bar->value(), 0);

  // What the mouse selects, Ctrl+C copies.
  QTextCursor selection(page->document()->findBlockByNumber(2));
  selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  page->setTextCursor(selection);
  QApplication::clipboard()->clear();
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), indent + Q("一段。"));

  // On to the next row: its place and its own heading.
  press(Qt::Key_Right);
  EXPECT_EQ(place->text(), QStringLiteral("289 / 300"));
  EXPECT_EQ(reader->windowTitle(), LinesOf(1, 1).trimmed());

  press(Qt::Key_Escape);
  EXPECT_TRUE(PumpUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return reader.isNull();
  }));
}

}  // namespace
