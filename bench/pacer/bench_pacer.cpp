// The site pace in virtual time: every case of the simulator (tests/web/pace_sim.h), books of
// 1237 chapters and of 100,000, each a healthy site or one that pushes back (limit_req,
// limit_conn, a ban answered four ways, a limit tightened mid-run, stalls, refusing everything).
// For each case it prints the figures, then one line per target,
// "RESULT<TAB>what<TAB>measured<TAB>target<TAB>pass|FAIL", and the time the simulation took
// (a run must take seconds). The runs are deterministic: one seed, one set of figures, so there is
// nothing to take a median of. Exit code 0 when every target is met, 1 when one is missed, 2 on a
// wrong argument.
//
// Usage: bench_pacer [--cases name,name,...] [--seed S] [--timeline]
//   --timeline also prints each run's requests, pages and refusals in each second, with the pace
//   (mode, window, start rate) at the second's end.
// Main thread only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "pace_sim.h"

namespace {

// What "the simulation takes seconds" allows one case on a loaded 2-core machine.
constexpr double kSimulationTargetS = 10;

const char* ModeName(PaceMode mode) {
  switch (mode) {
    case PaceMode::Free:
      return "free";
    case PaceMode::Paced:
      return "paced";
    case PaceMode::Banned:
      return "banned";
  }
  return "?";
}

void PrintTimeline(const SimFigures& f) {
  for (size_t s = 0; s < f.timeline.size(); ++s) {
    const SimSecond& t = f.timeline[s];
    std::printf("    %5zu s: %4d requests, %4d pages, %4d refused; %s, window %.1f, rate %.1f\n", s,
                t.requests, t.pages, t.refused, ModeName(t.mode), t.window, t.rate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted;
  unsigned seed = SimRun{}.seed;
  bool timeline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cases" && i + 1 < argc) {
      wanted = SplitList(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--timeline") {
      timeline = true;
    } else {
      std::fprintf(stderr, "usage: bench_pacer [--cases name,...] [--seed S] [--timeline]\n");
      return 2;
    }
  }
  std::printf("bench_pacer: seed %u, load %s\n", seed, LoadAverage().c_str());
  for (SimCase c : PaceSimCases()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
      continue;
    c.run.seed = seed;
    SiteModel site = c.site();
    const auto t0 = std::chrono::steady_clock::now();
    const SimFigures f = Simulate(site, c.run);
    const double tookS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  %s: %s\n", c.name.c_str(), Describe(f).c_str());
    if (timeline) PrintTimeline(f);
    const std::string what = c.title + ", N=" + std::to_string(c.run.chapters);
    for (const SimCheck& check : Checks(c, f))
      Result(what + ": " + check.what, check.measured, check.target, check.met);
    Result(what + ": simulation time", Format("%.2f s", tookS),
           Format("<= %.0f s", kSimulationTargetS), tookS <= kSimulationTargetS);
  }
  std::fflush(stdout);
  return AllResultsMet() ? 0 : 1;
}
