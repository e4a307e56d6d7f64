// The whole tool against a real nginx that limits its visitors: the real window on the offscreen
// platform, one press of 采集 on a book of 1234 chapters, then 重新采集空章节 until the book is
// whole. One case per kind of limit:
//   healthy      no limit, static pages
//   req503       limit_req 100 r/s, burst 50, excess answered 503
//   req429       the same, answered 429 with "Retry-After: 1"
//   conn32       limit_conn 32 before pages that take 100 ms (proxied to a slow demo site)
//   req444       the limit_req above, excess connections closed without an answer
//   refuseall    every chapter answered 503 (the run must end; the rows stay empty); one run
//                whatever the repeats, as each batch may take the whole bound on refusals
//   descriptors  no limit, pages that take 300 ms, the tool under a hard limit of 1024 open files
//                (a child process of this one)
// For each case and repeat it measures the first run's wall time (click to all three buttons
// enabled), the rows it left empty, the refused requests per chapter in it (nginx's access log),
// and the time and rounds until the book is whole. It compares the time to a whole book with the
// least the limit allows: (N - burst) / rate for limit_req, N x latency / connections for
// limit_conn. Figures are medians over the repeats. Every measure ends in a line
// "RESULT<TAB>what<TAB>measured<TAB>target<TAB>pass|FAIL"; exit code 0 when every target is met,
// 1 when one is missed, 2 when the bench could not run.
//
// Usage: bench_protected [--repeats R] [--chapters N] [--cases name,name,...] [--timeline]
//   --timeline also prints, for each first run, the pages and refusals the site logged in each
//   250 ms, to see how the pace follows the limit.
// Main thread only.
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_start.h"
#include "app/main_window.h"
#include "app/report_model.h"
#include "bench_report.h"
#include "descriptor_refusals.h"
#include "nginx_site.h"
#include "web/fetch_test_hooks.h"
#include "workflow/window_ops.h"

namespace {

using Clock = std::chrono::steady_clock;

// The designed waits of a run of more than one batch of 500: the first feed tick, then per batch
// the 1000 ms pause, the workers' 100 ms idle wait and half a 200 ms feed period on average.
double SchedulePausesS(int chapters) {
  if (chapters <= 500) return 0.2;
  const int batches = (chapters + 499) / 500;
  return 0.2 + batches * (1.0 + 0.1 + 0.1);
}

constexpr double kWallFactor = 1.3;
constexpr double kRefusalsTarget = 0.5;
constexpr int kMaxRounds = 40;
constexpr auto kRunLimit = std::chrono::minutes(10);

bool printTimeline = false;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool AllEnabled(const MainWindow& window) {
  return window.matchButton->isEnabled() && window.collectButton->isEnabled() &&
         window.exportButton->isEnabled();
}

int EmptyRows() {
  int empty = 0;
  const int rows = ListRowCount(Control::chapterList);
  for (int row = 0; row < rows; ++row)
    empty += ListGetCellText(Control::chapterList, row, 1).empty() ? 1 : 0;
  return empty;
}

// A loopback address of this process's own, apart from those of the tests (127.1-200.x.y) and
// of bench_workflow (127.201-250.x.y).
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(getpid());
  return "127." + std::to_string(251 + (pid >> 16) % 4) + "." + std::to_string((pid >> 8) & 0xFF) +
         "." + std::to_string((pid & 0xFF) | 1);
}

struct Case {
  std::string name;
  std::string title;  // as the table shows it
  NginxSiteOptions options;
  bool underDescriptorLimit = false;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  auto add = [&](const char* name, const char* title, auto set, bool descriptors = false) {
    Case c{name, title, NginxSiteOptions{}, descriptors};
    set(c.options);
    cases.push_back(c);
  };
  add("healthy", "healthy site", [](NginxSiteOptions&) {});
  add("req503", "limit_req 100 r/s burst 50, 503", [](NginxSiteOptions& o) {
    o.requestRate = 100;
    o.requestBurst = 50;
  });
  add("req429", "limit_req 100 r/s burst 50, 429 + Retry-After: 1", [](NginxSiteOptions& o) {
    o.requestRate = 100;
    o.requestBurst = 50;
    o.refusalStatus = 429;
    o.retryAfterSeconds = 1;
  });
  add("conn32", "limit_conn 32, 100 ms pages", [](NginxSiteOptions& o) {
    o.connectionLimit = 32;
    o.pageLatencyMs = 100;
  });
  add("req444", "limit_req 100 r/s burst 50, closed unanswered (444)", [](NginxSiteOptions& o) {
    o.requestRate = 100;
    o.requestBurst = 50;
    o.refusalStatus = 444;
  });
  add("refuseall", "every chapter answered 503",
      [](NginxSiteOptions& o) { o.refuseChapters = true; });
  add(
      "descriptors", "hard limit 1024 open files, 300 ms pages",
      [](NginxSiteOptions& o) { o.pageLatencyMs = 300; }, true);
  return cases;
}

// The least time the site's limit allows for the whole book, in seconds; 0 when it sets none.
double LeastS(const NginxSiteOptions& o, int chapters) {
  if (o.requestRate > 0) return std::max(0, chapters - o.requestBurst) / double(o.requestRate);
  if (o.connectionLimit > 0) return chapters * (o.pageLatencyMs / 1000.0) / o.connectionLimit;
  return 0;
}

struct Outcome {
  bool ok = false;
  double firstWallS = 0;
  int firstEmpty = 0;
  double refusedPerChapter = 0;  // in the first run
  double requestsPerChapter = 0;
  int rounds = 0;  // of 重新采集空章节 until the book was whole
  bool whole = false;
  double wholeS = 0;           // collect click to the end of the round that made it whole
  int descriptorsRefused = 0;  // the descriptor case only
};

bool Match(MainWindow& window, const std::string& url) {
  window.tocUrlEdit->setText(QString::fromStdString(url));
  window.matchButton->click();
  return PumpUntil(
      [&] { return window.matchButton->isEnabled() && window.collectButton->isEnabled(); },
      std::chrono::seconds(60));
}

// Clicks 采集 and waits for the run's end; the wall time in seconds, or -1.
double CollectOnce(MainWindow& window) {
  const auto t0 = Clock::now();
  window.collectButton->click();
  if (!PumpUntil([&] { return AllEnabled(window); }, kRunLimit)) return -1;
  return Seconds(Clock::now() - t0);
}

// Chooses 重新采集空章节 and waits for its end (its message box dismissed); seconds, or -1.
double RecollectOnce(MainWindow& window) {
  QAction* item = window.chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem"));
  if (item == nullptr || !item->isEnabled()) return -1;
  bool boxSeen = false;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxSeen = true;
      box->accept();
    }
  });
  dismiss.start(5);
  const auto t0 = Clock::now();
  item->trigger();
  if (!PumpUntil([&] { return boxSeen && AllEnabled(window); }, kRunLimit)) return -1;
  return Seconds(Clock::now() - t0);
}

// Pages (2xx) and refusals (anything else) the site logged in each 250 ms of the run.
void PrintTimeline(const std::vector<NginxRequest>& requests) {
  if (requests.empty()) return;
  constexpr double kSlotS = 0.25;
  const double t0 = requests.front().at;
  std::vector<std::pair<int, int>> bins;
  for (const NginxRequest& r : requests) {
    const auto slot = static_cast<std::size_t>(std::max(0.0, r.at - t0) / kSlotS);
    if (bins.size() <= slot) bins.resize(slot + 1);
    (r.status >= 200 && r.status < 300 ? bins[slot].first : bins[slot].second)++;
  }
  for (std::size_t i = 0; i < bins.size(); ++i)
    std::printf("    %6.2f s  %4d pages  %4d refused\n", i * kSlotS, bins[i].first, bins[i].second);
}

void Tally(const NginxSite& site, int chapters, Outcome* out) {
  const std::vector<NginxRequest> logged = NginxRequests(site);
  if (printTimeline) PrintTimeline(logged);
  const std::vector<ChapterTally> tally = TallyChapters(logged, chapters);
  int refused = 0, requests = 0;
  for (const ChapterTally& t : tally) {
    refused += t.refused;
    requests += static_cast<int>(t.at.size());
  }
  out->refusedPerChapter = refused / double(chapters);
  out->requestsPerChapter = requests / double(chapters);
}

Outcome RunInWindow(MainWindow& window, const NginxSite& site, int chapters, bool roundsToo) {
  Outcome out;
  if (!Match(window, NginxTocUrl(site))) {
    std::printf("  the matching run did not end\n");
    return out;
  }
  out.firstWallS = CollectOnce(window);
  if (out.firstWallS < 0) {
    std::printf("  the run did not end within %d minutes\n", 10);
    return out;
  }
  out.ok = true;
  out.firstEmpty = EmptyRows();
  // The first run's requests: the rounds below add theirs to the same log.
  Tally(site, chapters, &out);
  out.wholeS = out.firstWallS;
  out.whole = out.firstEmpty == 0;
  while (roundsToo && !out.whole && out.rounds < kMaxRounds) {
    const double s = RecollectOnce(window);
    if (s < 0) break;
    ++out.rounds;
    out.wholeS += s;
    out.whole = EmptyRows() == 0;
  }
  return out;
}

// The descriptor case runs this same program as a child, which sets the limit on itself.
Outcome RunUnderDescriptorLimit(const NginxSite& site, int chapters) {
  Outcome out;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--descriptor-child"), QString::fromStdString(NginxTocUrl(site))});
  if (!child.waitForStarted() || !child.waitForFinished(10 * 60 * 1000)) {
    child.kill();
    child.waitForFinished();
    std::printf("  the child run did not end\n");
    return out;
  }
  const std::string said = child.readAllStandardOutput().toStdString();
  int rows = 0;
  if (std::sscanf(said.c_str(), "rows %d empty %d refused %d wall %lf", &rows, &out.firstEmpty,
                  &out.descriptorsRefused, &out.firstWallS) != 4 ||
      rows != chapters) {
    std::printf("  the child said: %s\n", said.c_str());
    return out;
  }
  out.ok = true;
  out.wholeS = out.firstWallS;
  out.whole = out.firstEmpty == 0;
  Tally(site, chapters, &out);
  return out;
}

int DescriptorChild(int argc, char** argv, const std::string& url) {
  // Soft and hard alike, before anything is opened: the tool cannot raise it again.
  const rlimit files{1024, 1024};
  if (setrlimit(RLIMIT_NOFILE, &files) != 0) return 2;
  QApplication application(argc, argv);
  BeginApplication();
  MainWindow* window = OpenMainWindow();
  if (!Match(*window, url)) return 2;
  const double wall = CollectOnce(*window);
  if (wall < 0) return 2;
  std::printf("rows %d empty %d refused %d wall %.3f\n", ListRowCount(Control::chapterList),
              EmptyRows(), DescriptorRefusals(), wall);
  std::fflush(stdout);
  std::quick_exit(0);
}

template <class T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string All(const std::vector<Outcome>& runs,
                const std::function<std::string(const Outcome&)>& f) {
  std::string all;
  for (const Outcome& o : runs) {
    if (!all.empty()) all += ' ';
    all += f(o);
  }
  return all;
}

void Report(const Case& c, int chapters, const std::vector<Outcome>& runs) {
  const std::string what =
      c.title + ", N=" + std::to_string(chapters) + ", median of " + std::to_string(runs.size());
  const int empty = Median(std::vector<int>([&] {
    std::vector<int> v;
    for (const Outcome& o : runs)
      v.push_back(o.firstEmpty);
    return v;
  }()));
  auto median = [&](double Outcome::*field) {
    std::vector<double> v;
    for (const Outcome& o : runs)
      v.push_back(o.*field);
    return Median(v);
  };
  const std::string allEmpty =
      All(runs, [](const Outcome& o) { return std::to_string(o.firstEmpty); });
  if (c.options.refuseChapters) {
    const double wall = median(&Outcome::firstWallS);
    Result(what + ": the run ends, rows empty",
           Format("%.1f s", wall) + ", " + std::to_string(empty) + " empty (" + allEmpty + ")",
           "ends; all empty", empty == chapters);
    Result(what + ": requests per chapter", Format("%.2f", median(&Outcome::requestsPerChapter)),
           ">= 2 (a refusal is retried)", median(&Outcome::requestsPerChapter) >= 2);
    return;
  }
  Result(what + ": rows empty after one run", std::to_string(empty) + " (" + allEmpty + ")", "0",
         empty == 0);
  const double least = LeastS(c.options, chapters);
  const double pauses = SchedulePausesS(chapters);
  const double whole = median(&Outcome::wholeS);
  const bool allWhole =
      std::all_of(runs.begin(), runs.end(), [](const Outcome& o) { return o.whole; });
  const std::string rounds = All(runs, [](const Outcome& o) { return std::to_string(o.rounds); });
  std::string measured = Format("%.1f s", whole) + " (first run " +
                         Format("%.1f s", median(&Outcome::firstWallS)) + "; rounds " + rounds +
                         (allWhole ? ")" : "; not whole in one)");
  if (least > 0) {
    const double bound = kWallFactor * least + pauses;
    Result(what + ": time to a whole book", measured + Format(", least %.1f s", least),
           Format("one run, <= %.1f s", bound), empty == 0 && allWhole && whole <= bound);
  } else {
    Result(what + ": time to a whole book", measured, "one run", empty == 0 && allWhole);
  }
  const double refused = median(&Outcome::refusedPerChapter);
  Result(what + ": refused requests per chapter, first run",
         Format("%.2f", refused) + Format(" (%.2f requests)", median(&Outcome::requestsPerChapter)),
         c.options.requestRate > 0 || c.options.connectionLimit > 0
             ? Format("<= %.2f", kRefusalsTarget)
             : "0",
         c.options.requestRate > 0 || c.options.connectionLimit > 0 ? refused <= kRefusalsTarget
                                                                    : refused == 0);
  if (c.underDescriptorLimit) {
    std::vector<int> v;
    for (const Outcome& o : runs)
      v.push_back(o.descriptorsRefused);
    const std::string allRefused =
        All(runs, [](const Outcome& o) { return std::to_string(o.descriptorsRefused); });
    Result(what + ": descriptors refused (EMFILE)",
           std::to_string(Median(v)) + " (" + allRefused + ")", "0", Median(v) == 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::string(argv[1]) == "--descriptor-child") {
    return DescriptorChild(argc, argv, argv[2]);
  }
  int repeats = 3;
  int chapters = 1234;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeats" && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--chapters" && i + 1 < argc) {
      chapters = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cases" && i + 1 < argc) {
      wanted = SplitList(argv[++i]);
    } else if (arg == "--timeline") {
      printTimeline = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_protected [--repeats R] [--chapters N] [--cases name,...] "
                   "[--timeline]\n");
      return 2;
    }
  }
  QApplication application(argc, argv);
  BeginApplication();
  MainWindow* window = OpenMainWindow();
  const std::string address = OwnLoopbackAddress();
  std::printf("bench_protected: nginx on %s port 80, %d chapters, %d repeats, load %s\n",
              address.c_str(), chapters, repeats, LoadAverage().c_str());
  for (const Case& c : AllCases()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
      continue;
    std::vector<Outcome> runs;
    // A site that refuses everything holds each batch for the whole bound on refusals: one run.
    const int times = c.options.refuseChapters ? 1 : repeats;
    for (int r = 0; r < times; ++r) {
      NginxSiteOptions options = c.options;
      options.address = address;
      options.port = 80;
      options.book.chapters = chapters;
      std::string error;
      NginxSiteHandle site = StartNginxSite(options, &error);
      if (site == nullptr) {
        std::printf("bench_protected: %s\n", error.c_str());
        return 2;
      }
      // Every run meets the site as a new user would: the address is the same for every case,
      // and the pace an earlier run left for it would otherwise carry over.
      ForgetSitePaces();
      Outcome out = c.underDescriptorLimit
                        ? RunUnderDescriptorLimit(*site, chapters)
                        : RunInWindow(*window, *site, chapters, !c.options.refuseChapters);
      if (!out.ok) return 2;
      std::printf(
          "  %s #%d: first run %.2f s, %d empty, %.2f refused and %.2f requests a chapter; "
          "%s after %d rounds, %.2f s; %d descriptors refused; load %s\n",
          c.name.c_str(), r + 1, out.firstWallS, out.firstEmpty, out.refusedPerChapter,
          out.requestsPerChapter, out.whole ? "whole" : "not whole", out.rounds, out.wholeS,
          out.descriptorsRefused, LoadAverage().c_str());
      std::fflush(stdout);
      runs.push_back(out);
    }
    Report(c, chapters, runs);
  }
  std::fflush(stdout);
  std::quick_exit(AllResultsMet() ? 0 : 1);
}
