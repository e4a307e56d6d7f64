// Qt's own corners in Chinese, and the message boxes: their buttons, their captions, and where
// the focus goes when they close.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>

#include "app/app_start.h"
#include "app/main_window.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "workflow/window_ops.h"

namespace {

// A menu item in Chinese: Chinese characters, and Latin letters only as an accelerator "(&X)".
bool Chinese(const QString& text) {
  QString rest = text;
  rest.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
  return rest.contains(QRegularExpression(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"))) &&
         !rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// The items' texts, without the keys that follow a tab.
QStringList ItemTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
  }
  return texts;
}

class BoxesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallChineseTranslations());
    window_ = std::make_unique<MainWindow>();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return window_->isActiveWindow(); }));
  }

  // Shows a box through `ShowMessageBox` on the main thread; `inspect` sees it while it is up,
  // then its OK button is pressed.
  void ShowBox(const char* text, const char* title,
               const std::function<void(QMessageBox&)>& inspect) {
    bool seen = false;
    QTimer watcher;
    // A box is looked at once it is the active window, as it is for the user; the platform may
    // take a moment to say so.
    QElapsedTimer shown;
    QObject::connect(&watcher, &QTimer::timeout, window_.get(), [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (seen || box == nullptr || !box->isVisible()) return;
      if (!shown.isValid()) shown.start();
      if (!box->isActiveWindow() && shown.elapsed() < 5000) return;
      seen = true;
      inspect(*box);
      box->buttons().front()->click();
    });
    watcher.start(5);
    ShowMessageBox(Utf8ToAnsi(text), 0, Utf8ToAnsi(title));
    EXPECT_TRUE(seen);
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(BoxesTest, QtsOwnTextsAreChinese) {
  // A real box: its one button reads as a Chinese desktop shows it.
  QString button;
  ShowBox("找到2个空章节！", "找到空章节",
          [&](QMessageBox& box) { button = box.buttons().front()->text(); });
  EXPECT_EQ(button, QStringLiteral(u"确定"));

  // The edit boxes' menu.
  const std::unique_ptr<QMenu> edit(window_->tocUrlEdit->createStandardContextMenu());
  const QStringList items = ItemTexts(*edit);
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.front(), QStringLiteral(u"撤消(&U)"));
  for (const QString& item : items)
    EXPECT_TRUE(Chinese(item)) << item.toStdString();

  // The link list's scroll bar opens Qt's own menu, which runs a loop of its own.
  QStringList scrollItems;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, window_.get(), [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      scrollItems = ItemTexts(*menu);
      menu->close();
    }
  });
  watcher.start(5);
  QScrollBar* bar = window_->linkList->verticalScrollBar();
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), bar->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(bar, &click);
  ASSERT_FALSE(scrollItems.isEmpty());
  for (const QString& item : scrollItems)
    EXPECT_TRUE(Chinese(item)) << item.toStdString();
}

// A caption shows its title whole only if the box is wider than the title in a title bar's font
// (bold, and larger than a dialog's text) plus the window icon and a close button; it offers
// neither minimise nor maximise.
TEST_F(BoxesTest, ABoxShowsItsWholeTitleAndCannotBeMaximised) {
  for (const char* title : {"找到空章节", "提示"}) {
    SCOPED_TRACE(title);
    int width = 0;
    int titleWidth = 0;
    Qt::WindowFlags flags;
    ShowBox("找到0个空章节！", title, [&](QMessageBox& box) {
      width = box.frameGeometry().width();
      QFont font = box.font();
      font.setBold(true);
      font.setPointSizeF(font.pointSizeF() * 1.2);
      titleWidth = QFontMetrics(font).horizontalAdvance(box.windowTitle());
      flags = box.windowFlags();
    });
    EXPECT_GE(width, titleWidth + 2 * 24 + 2 * 16);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
  }
}

TEST_F(BoxesTest, TheFocusGoesBackWhereItWasWhenABoxCloses) {
  MainWindow& w = *window_;
  for (const char* row : {"1", "2"})
    ListInsertRow(Control::chapterList, 9, row);
  ASSERT_TRUE(PumpUntil([&] { return w.chapterList->model()->rowCount() == 2; }));

  // From the chapter list, as after the menu's "检查", and from an edit box.
  for (QWidget* focused : std::initializer_list<QWidget*>{w.chapterList, w.filterPatternEdit}) {
    SCOPED_TRACE(focused->objectName().toStdString());
    focused->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(PumpUntil([&] { return focused->hasFocus(); }));
    bool boxHadIt = false;
    ShowBox("找到0个空章节！", "找到空章节",
            [&](QMessageBox& box) { boxHadIt = box.isAncestorOf(QApplication::focusWidget()); });
    EXPECT_TRUE(boxHadIt);
    EXPECT_TRUE(
        PumpUntil([&] { return QApplication::focusWidget() == focused; }, std::chrono::seconds(5)));
    EXPECT_FALSE(w.tocUrlEdit->hasSelectedText());
  }

  // The export's path: the click disables its own button, the box comes and goes while it is
  // disabled, and the button gets the focus back as the export enables it again.
  SetDisabled(Control::exportButton, 0);
  w.exportButton->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(w.exportButton->hasFocus());
  SetDisabled(Control::exportButton, 1);
  ShowBox("写出到文本成功！", "提示", [](QMessageBox&) {});
  QCoreApplication::processEvents();
  EXPECT_NE(QApplication::focusWidget(), w.tocUrlEdit);
  EXPECT_FALSE(w.tocUrlEdit->hasSelectedText());
  SetDisabled(Control::exportButton, 0);
  EXPECT_TRUE(PumpUntil([&] { return w.exportButton->hasFocus(); }, std::chrono::seconds(5)));
}

}  // namespace
