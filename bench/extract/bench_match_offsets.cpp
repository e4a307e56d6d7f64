// Reading every match of one big run together with its byte offset in the subject, as a caller of
// RegexObject::MatchText with an offset does: a table-of-contents page of 42,025 chapter links in
// GBK, matched once, then MatchText(i, &offset) for every i in order. Prints the medians over the
// rounds (five, or the number given as the first argument) of the run and of the reads, in the
// thread's CPU time, so other work on a busy machine does not count.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract/regex_object.h"
#include "text/codepage.h"

namespace {

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  constexpr int kLinks = 42025;
  std::string page = "<html><head><title>目录</title></head><body><div class=\"list\"><dl>\n";
  for (int n = 1; n <= kLinks; ++n) {
    page += "<dd><a href=\"/book/7/" + std::to_string(n) + ".html\">第" + std::to_string(n) +
            "章 风起云涌</a></dd>\n";
  }
  page += "</dl></div></body></html>\n";
  const Text subject = Utf8ToAnsi(page);

  std::vector<double> runs;
  std::vector<double> reads;
  long long checksum = 0;
  int count = 0;
  for (int round = 0; round < rounds; ++round) {
    RegexObject regex;
    const double t0 = CpuMs();
    regex.Create("<a href=\"([^\"]*)\">", subject);
    const double t1 = CpuMs();
    count = regex.MatchCount();
    for (int i = 1; i <= count; ++i) {
      int offset = 0;
      checksum += static_cast<long long>(regex.MatchText(i, &offset).size()) + offset;
    }
    const double t2 = CpuMs();
    runs.push_back(t1 - t0);
    reads.push_back(t2 - t1);
  }
  std::printf("subject: %zu bytes of GBK, %d matches (checksum %lld)\n", subject.size(), count,
              checksum);
  std::printf("run: %.1f ms; MatchText with offset for every match: %.1f ms (medians of %d)\n",
              Median(runs), Median(reads), rounds);
  return 0;
}
