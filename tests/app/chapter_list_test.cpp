// The chapter list as the user meets it: its menu on a right click anywhere in it, the rows
// following a run to its end, and the sequence numbers beside the tick boxes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/main_window.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "text/text_ops.h"
#include "workflow/window_ops.h"

namespace {

class ChapterListTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->show();
    list_ = window_->chapterList;
  }

  // Appends `rows` rows as the collection job's row loop does, each followed by
  // ListEnsureVisible; on a thread of its own like the job, or at once on the main thread.
  void FillLikeTheJob(int rows, bool onAJobThread) {
    auto loop = [rows] {
      for (int i = 0; i < rows; ++i) {
        ListInsertRow(Control::chapterList, i, ToText(i + 1));
        ListEnsureVisible(Control::chapterList, i);
      }
    };
    if (onAJobThread) {
      OffMainThread(loop);
    } else {
      loop();
    }
  }

  void OffMainThread(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      work();
      done = true;
    });
    const bool finished = PumpUntil([&] { return done.load(); });
    EXPECT_TRUE(finished);
    if (finished) {
      thread.join();
    } else {
      thread.detach();
    }
  }

  // The last row lies inside the viewport from its top edge to its bottom edge.
  bool LastRowFullyVisible() const {
    const QAbstractItemModel* model = list_->model();
    if (model->rowCount() == 0) return false;
    const QRect row = list_->visualRect(model->index(model->rowCount() - 1, 0));
    return row.isValid() && list_->viewport()->rect().contains(row);
  }

  std::unique_ptr<MainWindow> window_;
  QTreeView* list_ = nullptr;
};

// The rows reach the view a frame at a time, and the chapters' texts arrive long after the loop;
// Chinese text is taller than the digits of the first column in many fonts. Whatever the batching
// and the font, the run ends with its last row in full view.
TEST_F(ChapterListTest, ARunEndsWithItsLastRowFullyVisible) {
  struct Case {
    int rows;
    int pointSize;
    bool onAJobThread;
  };
  for (const Case& c : {Case{120, 9, true}, Case{1234, 9, true}, Case{120, 11, true},
                        Case{1234, 10, true}, Case{1234, 12, false}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.pointSize << " pt, "
                                    << (c.onAJobThread ? "job thread" : "main thread"));
    ListDeleteAll(Control::chapterList);
    QFont font = QApplication::font();
    font.setPointSize(c.pointSize);
    list_->setFont(font);

    FillLikeTheJob(c.rows, c.onAJobThread);
    ASSERT_TRUE(
        PumpUntil([&] { return list_->model()->rowCount() == c.rows && LastRowFullyVisible(); },
                  std::chrono::seconds(5)));

    // The chapter tasks fill the rows, the first one last.
    OffMainThread([&] {
      for (int i = c.rows - 1; i >= 0; --i) {
        ListSetCellText(Control::chapterList, i, 1,
                        Concat(Utf8ToAnsi("第"), ToText(i + 1), Utf8ToAnsi("章 新的一天")));
      }
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(LastRowFullyVisible());
  }
}

// Sends right clicks at `at` (window coordinates) the way the window system does: to the window,
// which hands them to the widget under the mouse and follows each press with a context-menu event.
// A second click comes quickly after the first, so its press is a double click. Gives back every
// popup menu that opened meanwhile, each closed again.
QList<QMenu*> RightClick(MainWindow& window, QPoint at, int clicks = 1) {
  QList<QMenu*> opened;
  // A menu runs its own loop; the watcher runs inside it, notes the menu and closes it.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      opened << menu;
      menu->close();
    }
  });
  watcher.start(5);
  QWindow* handle = window.windowHandle();
  const QPointF local(at);
  const QPointF global(window.mapToGlobal(at));
  for (int click = 0; click < clicks; ++click) {
    QMouseEvent press(click == 0 ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick, local,
                      local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
  }
  // A menu that opened without a loop of its own is still up.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    opened << menu;
    menu->close();
  }
  return opened;
}

TEST_F(ChapterListTest, ARightClickAnywhereInTheListShowsTheChapterMenuAlone) {
  struct Part {
    const char* name;
    std::function<QPoint()> at;       // in window coordinates
    std::function<QWidget*()> under;  // the widget the window system hands the click to
  };
  MainWindow& w = *window_;
  QHeaderView* header = list_->header();
  auto inWindow = [&w](QWidget* widget, QPoint point) { return widget->mapTo(&w, point); };
  const Part fewRows[] = {
      {"header", [&] { return inWindow(header->viewport(), QPoint(100, header->height() / 2)); },
       [&] { return header->viewport(); }},
      {"row",
       [&] {
         return inWindow(list_->viewport(),
                         list_->visualRect(list_->model()->index(1, 1)).center());
       },
       [&] { return list_->viewport(); }},
      {"empty area below the rows",
       [&] {
         return inWindow(list_->viewport(),
                         list_->viewport()->rect().bottomLeft() + QPoint(200, -5));
       },
       [&] { return list_->viewport(); }},
      {"frame", [&] { return inWindow(list_, QPoint(0, list_->height() / 2)); },
       [&] { return list_; }},
  };
  const Part manyRows[] = {
      {"vertical scroll bar",
       [&] {
         return inWindow(list_->verticalScrollBar(), list_->verticalScrollBar()->rect().center());
       },
       [&] { return list_->verticalScrollBar(); }},
      {"horizontal scroll bar",
       [&] {
         return inWindow(list_->horizontalScrollBar(),
                         list_->horizontalScrollBar()->rect().center());
       },
       [&] { return list_->horizontalScrollBar(); }},
      {"corner",
       [&] {
         const QRect v = list_->verticalScrollBar()->geometry();
         const QRect h = list_->horizontalScrollBar()->geometry();
         return QPoint(inWindow(list_->verticalScrollBar(), v.center() - v.topLeft()).x(),
                       inWindow(list_->horizontalScrollBar(), h.center() - h.topLeft()).y());
       },
       nullptr},
  };
  auto check = [&](const Part& part) {
    SCOPED_TRACE(part.name);
    const QPoint at = part.at();
    QWidget* target = w.childAt(at);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target == list_ || list_->isAncestorOf(target)) << "outside the list";
    if (part.under) {
      ASSERT_EQ(target, part.under());
    }
    const QList<QMenu*> opened = RightClick(w, at);
    EXPECT_EQ(opened, QList<QMenu*>{w.chapterMenu});
  };

  for (int i = 0; i < 3; ++i)
    ListInsertRow(Control::chapterList, i, ToText(i + 1));
  ASSERT_TRUE(PumpUntil([&] { return list_->model()->rowCount() == 3; }));
  for (const Part& part : fewRows)
    check(part);
  // Each press of a quick pair shows the menu.
  EXPECT_EQ(RightClick(w, fewRows[1].at(), 2), (QList<QMenu*>{w.chapterMenu, w.chapterMenu}));

  // Enough rows and a wide enough column for both scroll bars, and the corner between them.
  for (int i = 3; i < 60; ++i)
    ListInsertRow(Control::chapterList, i, ToText(i + 1));
  header->resizeSection(1, 900);
  ASSERT_TRUE(PumpUntil([&] {
    return list_->model()->rowCount() == 60 && list_->verticalScrollBar()->isVisible() &&
           list_->horizontalScrollBar()->isVisible();
  }));
  for (const Part& part : manyRows)
    check(part);
}

// Space turns the current row's tick over; with several rows selected (Shift with the arrows),
// every selected row takes the current row's new tick. Nothing else changes.
TEST_F(ChapterListTest, SpaceTicksTheCurrentRowOrEverySelectedRow) {
  for (int i = 0; i < 6; ++i)
    ListInsertRow(Control::chapterList, i, ToText(i + 1));
  ASSERT_TRUE(PumpUntil([&] { return list_->model()->rowCount() == 6; }));
  window_->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return window_->isActiveWindow(); }));
  list_->setFocus();
  auto ticks = [] {
    std::vector<int> all;
    for (int row = 0; row < 6; ++row)
      all.push_back(ListGetTick(Control::chapterList, row));
    return all;
  };

  QTest::keyClick(list_, Qt::Key_Home);
  QTest::keyClick(list_, Qt::Key_Down);
  ASSERT_EQ(list_->currentIndex().row(), 1);
  QTest::keyClick(list_, Qt::Key_Space);
  EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 0, 0, 0, 0}));
  QTest::keyClick(list_, Qt::Key_Space);
  EXPECT_EQ(ticks(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(list_->currentIndex().row(), 1);

  // Rows 3 to 5 selected, the current one (5) unticked and row 4 ticked: all three ticked, then
  // all three unticked.
  ListSetTick(Control::chapterList, 3, 1);
  QTest::keyClick(list_, Qt::Key_Down);
  QTest::keyClick(list_, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(list_, Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(list_->selectionModel()->selectedRows().size(), 3);
  ASSERT_EQ(list_->currentIndex().row(), 4);
  QTest::keyClick(list_, Qt::Key_Space);
  EXPECT_EQ(ticks(), (std::vector<int>{0, 0, 1, 1, 1, 0}));
  QTest::keyClick(list_, Qt::Key_Space);
  EXPECT_EQ(ticks(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(list_->selectionModel()->selectedRows().size(), 3);
  EXPECT_EQ(ListGetCellText(Control::chapterList, 2, 0), "3");
}

// The menu key or Shift+F10 opens the chapter menu with its first item, 全选, highlighted: Enter
// right after chooses it, and nothing else happens (no reader opens on the current row).
TEST_F(ChapterListTest, TheMenuFromTheKeyboardHighlightsItsFirstItem) {
  for (int i = 0; i < 3; ++i)
    ListInsertRow(Control::chapterList, i, ToText(i + 1));
  ASSERT_TRUE(PumpUntil([&] { return list_->model()->rowCount() == 3; }));
  for (const bool shiftF10 : {false, true}) {
    SCOPED_TRACE(shiftF10 ? "Shift+F10" : "menu key");
    for (int row = 0; row < 3; ++row)
      ListSetTick(Control::chapterList, row, 0);
    window_->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return window_->isActiveWindow(); }));
    list_->setFocus();
    list_->setCurrentIndex(list_->model()->index(1, 0));
    QAction* highlighted = nullptr;
    bool opened = false;
    bool stayedOpen = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      if (opened) {
        // Enter chose nothing (without a highlighted item it only highlights the first).
        stayedOpen = true;
        menu->close();
        return;
      }
      opened = true;
      highlighted = menu->activeAction();
      QTest::keyClick(menu, Qt::Key_Return);
    });
    watcher.start(5);
    if (shiftF10) {
      QTest::keyClick(list_, Qt::Key_F10, Qt::ShiftModifier);
    } else {
      QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
      QApplication::sendEvent(window_->windowHandle(), &key);
    }
    ASSERT_TRUE(PumpUntil([&] { return opened && QApplication::activePopupWidget() == nullptr; }));
    EXPECT_FALSE(stayedOpen);
    ASSERT_NE(highlighted, nullptr);
    EXPECT_EQ(highlighted->objectName(), QStringLiteral("selectAllItem"));
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(ListGetTick(Control::chapterList, row), 1) << row;
    for (QDialog* dialog : window_->findChildren<QDialog*>())
      EXPECT_FALSE(dialog->isVisible()) << dialog->objectName().toStdString();
  }
}

// The first column is 50 pixels wide and holds the tick box and the chapter's number: numbers up
// to 9999 show whole, after the box.
TEST_F(ChapterListTest, FourDigitNumbersShowInFullBesideTheTickBox) {
  ListInsertRow(Control::chapterList, 0, "9999");
  ASSERT_TRUE(PumpUntil([&] { return list_->model()->rowCount() == 1; }));
  ASSERT_EQ(list_->header()->sectionSize(0), 50);
  const QModelIndex cell = list_->model()->index(0, 0);

  QStyleOptionViewItem option;
  option.initFrom(list_->viewport());
  option.widget = list_;
  option.font = list_->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.rect = list_->visualRect(cell);
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
  option.checkState = Qt::Unchecked;
  option.text = QStringLiteral("9999");
  const QStyle* style = list_->style();
  const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list_);
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, list_);
  // Qt draws a cell's text inside its text rectangle less this margin on each side, and cuts it
  // with an ellipsis where it is wider.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
  const QRect room = textRect.adjusted(margin, 0, -margin, 0);

  EXPECT_TRUE(option.rect.contains(box));
  EXPECT_GE(box.width(), 12);
  EXPECT_GT(room.left(), box.right());
  EXPECT_LE(room.right(), option.rect.right());
  for (char digit = '0'; digit <= '9'; ++digit) {
    const QString number(4, QLatin1Char(digit));
    EXPECT_EQ(option.fontMetrics.elidedText(number, Qt::ElideRight, room.width()), number)
        << number.toStdString() << " is " << option.fontMetrics.horizontalAdvance(number)
        << " px wide in " << room.width();
  }

  // The box ticks where it is drawn, and a click on the number leaves the tick alone.
  auto click = [&](QPoint inViewport) {
    const QPointF at(list_->viewport()->mapTo(window_.get(), inViewport));
    const QPointF global(window_->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window_->windowHandle(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window_->windowHandle(), &release);
  };
  click(room.center());
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 0);
  click(box.center());
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 1);
}

}  // namespace
