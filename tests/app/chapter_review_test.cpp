// Reading the chapter list: the preview of a chapter's beginning, the tip on hover, the viewer on
// a double click, the marks on empty rows and when the re-collect item can be chosen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <memory>

#include "app/main_window.h"
#include "app/report_model.h"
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

  QAction* Item() const {
    return window_->chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem"));
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(ChapterReviewTest, HoveringARowShowsTheBeginningOfItsChapter) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(25), ""}));
  Hover(0);
  ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }));
  QTextDocument tip;
  tip.setHtml(QToolTip::text());
  EXPECT_EQ(tip.toPlainText(), LinesOf(1, 20) + QStringLiteral("\n") + QChar(0x2026));

  // An empty row has nothing to show, and the tip of the row before goes away.
  Hover(1);
  EXPECT_TRUE(PumpUntil([] { return !QToolTip::isVisible(); }));
  EXPECT_EQ(ListGetCellText(Control::chapterList, 0, 1), ChapterOf(25));
}

TEST_F(ChapterReviewTest, DoubleClickingARowOpensItsWholeChapterToRead) {
  ASSERT_NO_FATAL_FAILURE(Fill({ChapterOf(3), ChapterOf(200), "", "\r\n" + ChapterOf(2)}));
  ListSetTick(Control::chapterList, 0, 1);

  DoubleClick(1, 1);
  QPointer<QDialog> viewer = ShownViewer();
  ASSERT_FALSE(viewer.isNull());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("2 ") + LinesOf(1, 1).trimmed());
  auto* page = viewer->findChild<QPlainTextEdit*>(QStringLiteral("chapterText"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->toPlainText(), LinesOf(1, 200) + QStringLiteral("\n"));
  EXPECT_TRUE(page->isReadOnly());
  EXPECT_TRUE(page->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(page->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
  // Reading changes no tick and no text.
  EXPECT_EQ(ListGetTick(Control::chapterList, 0), 1);
  EXPECT_EQ(ListGetTick(Control::chapterList, 1), 0);
  EXPECT_EQ(ListGetCellText(Control::chapterList, 1, 1), ChapterOf(200));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(page, &escape);
  EXPECT_TRUE(PumpUntil([&] { return viewer.isNull() || !viewer->isVisible(); }));

  // A row without text: the title is the row's number alone, and the page is empty.
  DoubleClick(2, 1);
  viewer = ShownViewer();
  ASSERT_FALSE(viewer.isNull());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("3"));
  EXPECT_TRUE(viewer->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
  viewer->close();
  EXPECT_TRUE(PumpUntil([&] { return viewer.isNull() || !viewer->isVisible(); }));

  // A chapter that begins with an empty line is titled with its first line that holds text; the
  // title leaves out the line's indent.
  DoubleClick(3, 1);
  viewer = ShownViewer();
  ASSERT_FALSE(viewer.isNull());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("4 ") + LinesOf(1, 1).trimmed());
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
    EXPECT_EQ(colour.isValid() && colour.value<QBrush>().color() == Qt::red, expected[row]);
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

}  // namespace
