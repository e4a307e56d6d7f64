// Renders the main window into the PNG file named by the first argument: as it opens, or, with
// `--chapters N`, after matching and collecting a demo book of N chapters served on a loopback
// address (port 80, so the tool needs the right to listen there). With `--show menu` the chapter
// list's right-click menu is open over the list, as a right click in it shows it; with
// `--show reader` it renders the reader open on the second chapter instead, and with `--show box`
// the message box of the menu's "检查".
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/app_start.h"
#include "app/chapter_review.h"
#include "app/main_window.h"
#include "demo_site.h"
#include "workflow/workflow.h"

namespace {

// Handles the window's events until `done` holds; false when `limitMs` passed first.
bool PumpUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

bool ButtonsBack(const MainWindow& window) {
  return window.matchButton->isEnabled() && window.collectButton->isEnabled() &&
         window.exportButton->isEnabled();
}

}  // namespace

int main(int argc, char** argv) {
  int chapters = 0;
  const char* show = "window";
  bool usable = argc == 2 || argc == 4 || argc == 6;
  for (int i = 2; usable && i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--chapters") == 0) {
      chapters = std::atoi(argv[i + 1]);
      usable = chapters > 0;
    } else if (std::strcmp(argv[i], "--show") == 0) {
      show = argv[i + 1];
      usable = std::strcmp(show, "menu") == 0 || std::strcmp(show, "reader") == 0 ||
               std::strcmp(show, "box") == 0;
    } else {
      usable = false;
    }
  }
  if (!usable) {
    std::fputs("usage: window_screenshot <file.png> [--chapters N] [--show menu|reader|box]\n",
               stderr);
    return 2;
  }
  QApplication application(argc, argv);
  BeginApplication();
  MainWindow window;
  window.show();
  QApplication::processEvents();

  DemoSiteHandle site;
  if (chapters > 0) {
    DemoSiteOptions options;
    // A loopback address of the tool's own, apart from those the tests pick, and the same in
    // every picture.
    options.address = "127.0.0.2";
    options.chapters = chapters;
    options.chapterBytes = 600;
    site = StartDemoSite(options);
    if (site == nullptr) {
      std::fprintf(stderr, "window_screenshot: cannot listen on %s:80\n", options.address.c_str());
      return 1;
    }
    window.tocUrlEdit->setText(QString::fromStdString(DemoTocUrl(*site)));
    window.matchButton->click();
    if (!PumpUntil([&] { return window.collectButton->isEnabled(); }, 60000)) {
      std::fputs("window_screenshot: the matching run did not end\n", stderr);
      return 1;
    }
    window.collectButton->click();
    if (!PumpUntil([&] { return ButtonsBack(window); }, 300000)) {
      std::fputs("window_screenshot: the collection run did not end\n", stderr);
      return 1;
    }
    // The progress bar catches up on its next tick.
    PumpUntil([&] { return window.collectProgress->value() == window.collectProgress->maximum(); },
              5000);
  }

  QPixmap picture = window.grab();
  if (std::strcmp(show, "menu") == 0) {
    // The menu is a window of its own: shown where a right click in the middle of the list's
    // upper half puts it, then painted over the window's picture at that place.
    QWidget* viewport = window.chapterList->viewport();
    const QPoint click =
        viewport->mapToGlobal(QPoint(viewport->width() / 3, viewport->height() / 4));
    window.chapterMenu->popup(click);
    PumpUntil([&] { return window.chapterMenu->isVisible(); }, 5000);
    QApplication::processEvents();
    const QPixmap shown = window.chapterMenu->grab();
    QPainter painter(&picture);
    painter.drawPixmap(window.mapFromGlobal(window.chapterMenu->pos()), shown);
    painter.end();
    window.chapterMenu->hide();
  } else if (std::strcmp(show, "reader") == 0) {
    QDialog* reader = OpenChapterViewer(window, 1);
    if (reader == nullptr) {
      std::fputs("window_screenshot: no chapter to read\n", stderr);
      return 1;
    }
    QApplication::processEvents();
    picture = reader->grab();
  } else if (std::strcmp(show, "box") == 0) {
    // The box runs its own loop: it is pictured from inside that loop, then dismissed.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      watcher.stop();
      picture = box->grab();
      box->buttons().front()->click();
    });
    watcher.start(20);
    CheckEmptyChapters();
  }
  if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  // The pool's workers and the site may still be winding down; the process ends as the window's
  // close ends it.
  std::fflush(nullptr);
  std::quick_exit(0);
}
