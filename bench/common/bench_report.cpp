/*
 * Shared helpers for the benchmarks: Result prints a tab-separated RESULT line and clears a
 * file-level flag on any miss, which AllResultsMet reads back for the exit code. PumpUntil runs
 * the Qt event loop until a predicate holds or a deadline passes. The other functions build
 * strings.
 */
#include "bench_report.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
// Starts true and is never set back, so one missed target makes AllResultsMet false.
bool allMet = true;
}  // namespace

void Result(const std::string& what, const std::string& measured, const std::string& target,
            bool met) {
  if (!met) allMet = false;
  std::printf("RESULT\t%s\t%s\t%s\t%s\n", what.c_str(), measured.c_str(), target.c_str(),
              met ? "pass" : "FAIL");
  std::fflush(stdout);
}

bool AllResultsMet() {
  return allMet;
}

std::string Format(const char* format, double value) {
  char buffer[64];
  // snprintf cuts anything longer than 63 characters and still ends the buffer with a null.
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A timer so that the wait below wakes to look at `done` and the deadline.
  QTimer wake;
  wake.start(10);
  while (!done()) {
    // `done` is checked before the deadline, so a condition already met returns true even after
    // the limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}
