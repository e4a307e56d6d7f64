// What the whole-tool benchmarks share: their RESULT lines, number formatting, the load average,
// and pumping the window's events until a condition holds.
//
// Promises: every function runs on the main thread (the one that owns the QApplication), as the
// benchmarks do; none throws.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Prints "RESULT<TAB>what<TAB>measured<TAB>target<TAB>pass|FAIL" and flushes it.
void Result(const std::string& what, const std::string& measured, const std::string& target,
            bool met);
// True while every Result so far was met.
bool AllResultsMet();

// One number through a printf format ("%.1f s").
std::string Format(const char* format, double value);

// The non-empty items of a comma-separated list ("a,b,,c": a, b, c), as --cases takes them.
std::vector<std::string> SplitList(const std::string& text);

// The first three fields of /proc/loadavg.
std::string LoadAverage();

// Handles events until `done` holds; false when `limit` passed first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit);
