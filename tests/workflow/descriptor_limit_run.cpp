// Collects a book the way a user does, in a process of its own under a hard limit on open files,
// and says how it went on one line:
//   rows <rows> empty <rows left empty> refused <descriptors refused for the limit>
// Usage: descriptor_limit_run <address of the table of contents> <open files>
#include <sys/resource.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/app_start.h"
#include "app/main_window.h"
#include "descriptor_refusals.h"
#include "workflow/window_ops.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: descriptor_limit_run <toc url> <open files>\n", stderr);
    return 2;
  }
  // Soft and hard alike, before anything is opened: the tool cannot raise it again.
  const rlim_t files = std::strtoul(argv[2], nullptr, 10);
  const rlimit limit{files, files};
  if (files == 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::perror("descriptor_limit_run: setrlimit");
    return 2;
  }
  QApplication application(argc, argv);
  BeginApplication();
  MainWindow* window = OpenMainWindow();
  window->tocUrlEdit->setText(QString::fromUtf8(argv[1]));
  window->matchButton->click();

  bool collecting = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, window, [&] {
    const bool all = window->matchButton->isEnabled() && window->collectButton->isEnabled() &&
                     window->exportButton->isEnabled();
    if (!collecting && window->collectButton->isEnabled()) {
      collecting = true;
      window->collectButton->click();
    } else if (collecting && all) {
      const int rows = ListRowCount(Control::chapterList);
      int empty = 0;
      for (int row = 0; row < rows; ++row)
        empty += ListGetCellText(Control::chapterList, row, 1).empty() ? 1 : 0;
      std::printf("rows %d empty %d refused %d\n", rows, empty, DescriptorRefusals());
      std::fflush(stdout);
      // The window's own exit path: the process ends at once, whatever threads are about.
      std::quick_exit(0);
    }
  });
  watch.start(5);
  application.exec();
  return 3;
}
