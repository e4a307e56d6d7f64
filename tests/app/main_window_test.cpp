// The window as it opens: caption, controls, start states, layout, and the chapter list's menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "workflow/window_ops.h"

namespace {

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->show();
  }
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, CaptionEndsInExactlyTwentySpaces) {
  const QString expected = QStringLiteral(u"Norvel小说网多线程采集器V1.0") + QString(20, u' ');
  EXPECT_EQ(window_->windowTitle(), expected);
}

TEST_F(MainWindowTest, OnlyTheMatchButtonStartsEnabled) {
  EXPECT_TRUE(window_->matchButton->isEnabled());
  EXPECT_FALSE(window_->collectButton->isEnabled());
  EXPECT_FALSE(window_->exportButton->isEnabled());
}

TEST_F(MainWindowTest, TimersStoppedBarsAtZeroListsEmpty) {
  for (QTimer* timer :
       {window_->largeRunDoneTimer, window_->batchFeedTimer, window_->smallRunDoneTimer,
        window_->matchProgressTimer, window_->collectProgressTimer}) {
    EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
  }
  for (Control bar : {Control::matchProgress, Control::collectProgress}) {
    EXPECT_EQ(GetProgressPosition(bar), 0);
    EXPECT_EQ(GetProgressMaximum(bar), 100);
  }
  EXPECT_EQ(ListRowCount(Control::linkList), 0);
  EXPECT_EQ(ListRowCount(Control::chapterList), 0);
}

TEST_F(MainWindowTest, EditBoxesCarryTheirDefaults) {
  EXPECT_EQ(GetEditText(Control::tocUrlEdit), "http://www.norvel.example/list/1537326.html");
  EXPECT_EQ(GetEditText(Control::linkPatternEdit), "/chapter/\\d+/\\d+.html");
  EXPECT_EQ(GetEditText(Control::filterPatternEdit), "/chapter/\\d+/\\d+.html");
}

TEST_F(MainWindowTest, ReportListsHaveTheirColumns) {
  struct Case {
    QTreeView* list;
    QString column1;
    int width1;
  };
  for (const Case& c : {Case{window_->linkList, QStringLiteral(u"匹配到的章节地址"), 500},
                        Case{window_->chapterList, QStringLiteral(u"章节"), 405}}) {
    SCOPED_TRACE(c.list->objectName().toStdString());
    QAbstractItemModel* model = c.list->model();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral(u"序号"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), c.column1);
    EXPECT_EQ(c.list->header()->sectionSize(0), 50);
    EXPECT_EQ(c.list->header()->sectionSize(1), c.width1);
  }
}

TEST_F(MainWindowTest, TheWindowKeepsItsOuterSizeAndPlace) {
  EXPECT_EQ(window_->frameGeometry(), QRect(50, 50, 1117, 410));
  // A fixed form: nothing to resize it with and nothing to maximise it with.
  EXPECT_EQ(window_->minimumSize(), window_->size());
  EXPECT_EQ(window_->maximumSize(), window_->size());
  EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window_->windowFlags() & Qt::WindowCloseButtonHint);
}

// Every control where the form puts it, counted from its parent's top-left corner; a group box
// is a plain child of the window, its title and frame drawn inside its own rectangle.
TEST_F(MainWindowTest, ControlsSitAtTheirFormPositions) {
  struct Case {
    QWidget* control;
    QWidget* parent;
    QRect form;
  };
  MainWindow& w = *window_;
  const Case cases[] = {
      {w.matchGroup, &w, QRect(8, 8, 592, 368)},
      {w.tocUrlLabel, w.matchGroup, QRect(16, 16, 80, 24)},
      {w.tocUrlEdit, w.matchGroup, QRect(104, 16, 352, 24)},
      {w.matchButton, w.matchGroup, QRect(464, 16, 120, 40)},
      {w.linkPatternLabel, w.matchGroup, QRect(16, 56, 136, 24)},
      {w.linkPatternEdit, w.matchGroup, QRect(144, 56, 312, 24)},
      {w.matchCountLabel, w.matchGroup, QRect(456, 56, 136, 24)},
      {w.linkList, w.matchGroup, QRect(8, 88, 576, 248)},
      {w.matchProgress, w.matchGroup, QRect(8, 344, 576, 18)},
      {w.collectGroup, &w, QRect(608, 8, 496, 368)},
      {w.filterPatternLabel, w.collectGroup, QRect(8, 16, 80, 24)},
      {w.filterPatternEdit, w.collectGroup, QRect(88, 16, 216, 24)},
      {w.collectButton, w.collectGroup, QRect(312, 16, 88, 40)},
      {w.exportButton, w.collectGroup, QRect(408, 16, 80, 40)},
      {w.chapterList, w.collectGroup, QRect(8, 64, 480, 272)},
      {w.collectProgress, w.collectGroup, QRect(8, 344, 480, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    EXPECT_EQ(c.control->parentWidget(), c.parent);
    EXPECT_EQ(c.control->geometry(), c.form);
    EXPECT_TRUE(c.control->isVisible());
  }
  // The window's client area holds both groups whole.
  EXPECT_TRUE(w.rect().contains(w.matchGroup->geometry().united(w.collectGroup->geometry())));
}

// A title is readable when no control paints over it: its pixels are the same with the group's
// controls shown and hidden.
TEST_F(MainWindowTest, NoControlCoversAGroupTitle) {
  for (QGroupBox* group : {window_->matchGroup, window_->collectGroup}) {
    SCOPED_TRACE(group->objectName().toStdString());
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    ASSERT_TRUE(group->rect().contains(title));
    EXPECT_GE(title.width(), group->fontMetrics().horizontalAdvance(group->title()));

    const QImage withControls = group->grab(title).toImage();
    const QList<QWidget*> controls = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls)
      control->hide();
    const QImage alone = group->grab(title).toImage();
    for (QWidget* control : controls)
      control->show();

    // The title has ink, and the controls leave every pixel of it as it is.
    bool inked = false;
    for (int y = 0; y < alone.height() && !inked; ++y) {
      for (int x = 0; x < alone.width() && !inked; ++x)
        inked = alone.pixel(x, y) != alone.pixel(0, 0);
    }
    EXPECT_TRUE(inked) << "no title drawn";
    EXPECT_TRUE(withControls == alone) << "a control paints over the title";
  }
}

TEST_F(MainWindowTest, RightClickInAnEmptyChapterListShowsTheMenu) {
  ASSERT_EQ(ListRowCount(Control::chapterList), 0);
  QMenu* menu = window_->chapterMenu;
  QStringList items;
  for (QAction* action : menu->actions())
    items << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(items, (QStringList{QStringLiteral(u"全选"), QStringLiteral(u"反选"),
                                QStringLiteral(u"检查"), QStringLiteral("-"),
                                QStringLiteral(u"重新采集空章节"), QStringLiteral(u"输出到EPUB")}));

  // The menu runs its own loop; a watcher inside that loop sees it open and closes it.
  bool shown = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, menu, [&] {
    if (menu->isVisible()) {
      shown = true;
      menu->close();
    }
  });
  watcher.start(5);
  QTimer::singleShot(10000, menu, [menu] { menu->close(); });

  QWidget* viewport = window_->chapterList->viewport();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menu->isVisible());
}

// 输出到EPUB comes last and can be chosen exactly when the export button can be pressed, whoever
// changes the button and from whichever thread.
TEST_F(MainWindowTest, TheEpubItemFollowsTheExportButton) {
  const QList<QAction*> actions = window_->chapterMenu->actions();
  ASSERT_FALSE(actions.isEmpty());
  QAction* item = actions.back();
  EXPECT_EQ(item->objectName(), QStringLiteral("exportEpubItem"));
  EXPECT_EQ(item->text(), QStringLiteral(u"输出到EPUB"));

  EXPECT_FALSE(window_->exportButton->isEnabled());
  EXPECT_FALSE(item->isEnabled());
  SetDisabled(Control::exportButton, 0);
  EXPECT_TRUE(item->isEnabled());
  window_->exportButton->setEnabled(false);
  EXPECT_FALSE(item->isEnabled());

  std::thread job([] { SetDisabled(Control::exportButton, 0); });
  EXPECT_TRUE(PumpUntil([&] { return item->isEnabled(); }));
  job.join();
  EXPECT_TRUE(window_->exportButton->isEnabled());
  std::thread again([] { SetDisabled(Control::exportButton, 1); });
  EXPECT_TRUE(PumpUntil([&] { return !item->isEnabled(); }));
  again.join();
  EXPECT_FALSE(window_->exportButton->isEnabled());
}

// A click that disables its own button must leave the focus out of the edit boxes: an edit box
// that took it would have its whole text selected, for the next keystroke to replace.
TEST_F(MainWindowTest, DisablingAFocusedButtonLeavesTheEditBoxesAlone) {
  struct Case {
    QPushButton* clicked;
    std::vector<Control> disabled;  // in the order the click disables them
  };
  MainWindow& w = *window_;
  const Case cases[] = {
      {w.matchButton, {Control::matchButton, Control::collectButton}},
      {w.collectButton, {Control::matchButton, Control::collectButton, Control::exportButton}},
      {w.exportButton, {Control::exportButton}},
  };
  w.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return w.isActiveWindow(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked->objectName().toStdString());
    for (Control button : {Control::matchButton, Control::collectButton, Control::exportButton})
      SetDisabled(button, 0);
    c.clicked->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(c.clicked->hasFocus());
    for (Control control : c.disabled)
      SetDisabled(control, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.clicked->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr)
        << QApplication::focusWidget()->objectName().toStdString();
    for (QLineEdit* edit : {w.tocUrlEdit, w.linkPatternEdit, w.filterPatternEdit}) {
      EXPECT_FALSE(edit->hasSelectedText()) << edit->objectName().toStdString();
    }
  }
}

// Enter in an edit box presses its panel's button and Enter on a focused button presses it, but
// only a button that can be pressed: at start 采集 and 输出到TXT cannot, and nothing happens.
TEST_F(MainWindowTest, EnterPressesNoButtonThatCannotBePressed) {
  MainWindow& w = *window_;
  int clicks = 0;
  for (QPushButton* button : {w.matchButton, w.collectButton, w.exportButton})
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  w.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return w.isActiveWindow(); }));
  w.matchButton->setEnabled(false);
  for (QWidget* target :
       std::initializer_list<QWidget*>{w.tocUrlEdit, w.linkPatternEdit, w.filterPatternEdit,
                                       w.matchButton, w.collectButton, w.exportButton}) {
    SCOPED_TRACE(target->objectName().toStdString());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      target->setFocus();
      QTest::keyClick(target, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
  }
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(w.tocUrlEdit->text(), QStringLiteral("http://www.norvel.example/list/1537326.html"));
}

TEST_F(MainWindowTest, TheUserCanTickARow) {
  ListInsertRow(Control::chapterList, 0, "1");
  QAbstractItemModel* model = window_->chapterList->model();
  // The view hears of appended rows within a frame.
  ASSERT_TRUE(PumpUntil([&] { return model->rowCount() == 1; }));
  const QModelIndex cell = model->index(0, 0);
  EXPECT_TRUE(model->flags(cell) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(model->data(cell, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  ASSERT_TRUE(model->setData(cell, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 1);
}

}  // namespace
