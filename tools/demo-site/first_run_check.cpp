// The first run, headless: scripts/demo.sh --self-check runs this in place of the window, inside
// the demo's private network, with the demo site started the way the demo starts it. A user's
// first run must work on the window's untouched default address, so nothing here types into the
// window: it presses the buttons and reads what the demo book should give.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/app_start.h"
#include "app/main_window.h"
#include "demo_site.h"
#include "pump_wait.h"
#include "text/codepage.h"
#include "text/text_ops.h"
#include "workflow/window_ops.h"

namespace {

// The demo book as scripts/demo.sh serves it: the site's defaults but for the chapter count.
DemoSiteOptions DemoBook() {
  DemoSiteOptions options;
  const char* chapters = std::getenv("NORVEL_DEMO_CHAPTERS");
  if (chapters != nullptr) options.chapters = std::atoi(chapters);
  return options;
}

Text ExpectedChapterText(int n, const DemoSiteOptions& options) {
  // The heading, the empty line the cut advert leaves, then the indented paragraphs.
  Text expected = Utf8ToAnsi(DemoChapterHeading(n)) + "\r\n\r\n";
  for (const std::string& paragraph : DemoChapterParagraphs(n, options)) {
    expected += "    " + Utf8ToAnsi(paragraph) + "\r\n";
  }
  return expected;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ButtonsEnabled(const MainWindow& window, bool match, bool collect, bool exportButton) {
  return window.matchButton->isEnabled() == match && window.collectButton->isEnabled() == collect &&
         window.exportButton->isEnabled() == exportButton;
}

QAction* MenuItem(const MainWindow& window, const QString& text) {
  for (QAction* action : window.chapterMenu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST(FirstRun, DefaultAddressCollectsAndExportsTheDemoBook) {
  const DemoSiteOptions book = DemoBook();
  ASSERT_GT(book.chapters, 0) << "NORVEL_DEMO_CHAPTERS must give the demo's chapter count";
  BeginApplication();
  auto window = std::make_unique<MainWindow>();
  window->show();

  ASSERT_EQ(window->tocUrlEdit->text().toStdString(),
            "http://www.norvel.example/list/1537326.html");
  window->matchButton->click();
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(*window, true, true, false); },
                        std::chrono::seconds(60)));
  EXPECT_EQ(
      window->windowTitle().toStdString(),
      "Norvel小说网多线程采集器V1.0" + std::string(20, ' ') + "----------" + DemoBookTitle(book));
  EXPECT_EQ(window->matchCountLabel->text().toStdString(),
            "已匹配章节：" + std::to_string(book.chapters) + "个");
  ASSERT_EQ(ListRowCount(Control::linkList), book.chapters);
  for (int n = 1; n <= book.chapters; ++n) {
    EXPECT_EQ(ListGetCellText(Control::linkList, n - 1, 1), DemoChapterPath(n));
  }

  window->collectButton->click();
  ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(*window, true, true, true); },
                        std::chrono::seconds(120)))
      << "the collection run did not end";
  ASSERT_EQ(ListRowCount(Control::chapterList), book.chapters);
  Text expectedFile;
  for (int n = 1; n <= book.chapters; ++n) {
    const Text expected = ExpectedChapterText(n, book);
    EXPECT_EQ(ListGetCellText(Control::chapterList, n - 1, 1), expected) << "chapter " << n;
    expectedFile += expected + "\r\n";
  }

  QAction* selectAll = MenuItem(*window, QString::fromUtf8("全选"));
  ASSERT_NE(selectAll, nullptr);
  selectAll->trigger();
  // The book goes next to the program, named by its title as the user reads it.
  const std::filesystem::path bookFile =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() /
      (DemoBookTitle(book) + ".txt");
  std::error_code ignored;
  std::filesystem::remove(bookFile, ignored);
  std::string said;
  QTimer dismisser;
  QObject::connect(&dismisser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    said = box->text().toStdString();
    box->accept();
  });
  dismisser.start(10);
  window->exportButton->click();
  ASSERT_TRUE(PumpUntil([&] { return !said.empty() && window->exportButton->isEnabled(); },
                        std::chrono::seconds(30)));
  EXPECT_EQ(said, "写出到文本成功！");
  EXPECT_EQ(ReadFile(bookFile), expectedFile);
  std::filesystem::remove(bookFile, ignored);
}

}  // namespace
