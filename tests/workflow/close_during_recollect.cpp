// Runs the tool against the demo site the way a user does, re-collects the chapters that came back
// empty, and closes the window in the middle of that, while chapter tasks are fetching and writing
// rows. The process must end at once with exit code 0.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/app_start.h"
#include "app/main_window.h"
#include "demo_site.h"
#include "workflow/app_state.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  DemoSiteOptions options;
  const unsigned pid = static_cast<unsigned>(getpid());
  // Apart from the addresses the test processes use (127.1.x.x to 127.100.x.x).
  options.address = "127." + std::to_string(101 + (pid >> 16) % 100) + "." +
                    std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF);
  options.chapters = 400;
  options.chapterBytes = 600;
  // Half the chapters come back empty for all five attempts of the run, leaving their rows empty.
  options.fractionFailure = DemoFailure::EmptyBody;
  options.failFraction = 0.5;
  options.fractionTimes = 5;
  DemoSiteHandle site = StartDemoSite(options);
  if (site == nullptr) return 2;

  BeginApplication();
  MainWindow* window = OpenMainWindow();
  QAction* recollect = window->chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem"));
  if (recollect == nullptr) return 4;
  window->tocUrlEdit->setText(QString::fromStdString(DemoTocUrl(*site)));
  window->matchButton->click();

  enum class Stage { Matching, Collecting, Recollecting } stage = Stage::Matching;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, window, [&] {
    if (stage == Stage::Matching && window->collectButton->isEnabled()) {
      stage = Stage::Collecting;
      window->collectButton->click();
    } else if (stage == Stage::Collecting && recollect->isEnabled()) {
      stage = Stage::Recollecting;
      // Slow answers keep the re-collect's tasks in flight.
      options.latencyMs = 300;
      UpdateDemoFaults(*site, options);
      recollect->trigger();
    } else if (stage == Stage::Recollecting && appState->taskPool.BusyThreads() >= 50) {
      std::fputs("closing mid-recollect\n", stdout);
      std::fflush(stdout);
      window->close();
    }
  });
  watch.start(5);
  application.exec();
  return 3;  // the close should have ended the process already
}
