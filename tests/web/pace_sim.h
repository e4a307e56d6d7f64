// One site's pace in virtual time: a book's chapters fetched through one `SitePace`, exactly as
// the blocking fetches drive it, against a model of a site (a healthy one, nginx's limit_req and
// limit_conn, a ban, a limit that changes mid-run, stalls, a site that refuses everything). No
// thread, no clock, no sleep: events at virtual times, in order, so a run of 100,000 chapters
// takes seconds and a fixed seed gives the same figures every time.
//
// Promises: `Simulate` and the models run on the calling thread and keep no state between runs
// but the model's own (make a fresh model for each run); none throws. Figures say how far a run
// is from the least time the model allows, and the cases carry the targets the pace must meet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "web/pace_controller.h"

// What a site does with one request.
struct SiteReply {
  // As the caller judges the answer on a site whose chapters carry the marker.
  PaceAnswer answer = PaceAnswer::Chapter;
  PaceDuration latency{};  // from the request's start to its answer (or to the idle limit)
  long retryAfterMs = -1;
  std::uint64_t bodyHash = 0;  // of a page's body
  bool banStarts = false;      // this request crossed the ban threshold
  // Closed without an answer: the caller takes it for a refusal once the site has answered
  // anything, and for a failure before.
  bool dropped = false;
};

// The least time a site allows for a whole book, batch pauses apart: `leastS` counted from
// `fromS` (the run's start, or when a changed limit took hold).
struct SiteMinimum {
  double fromS = 0;
  double leastS = 0;
  // Of each batch pause, the part a limit_req bucket uses to refill its burst: the next batch
  // spends that burst at once, so that part of the pause costs no time.
  double pauseAbsorbedS = 0;
};

struct SiteModel {
  // One request reaching the site `sinceStart` after the run began.
  std::function<SiteReply(PaceDuration sinceStart, int chapter)> answer;
  // Asked once the run has ended (a changed limit counts what was left when it changed).
  std::function<SiteMinimum(int chapters)> minimum;
};

enum class Excess { Answer503, Answer429, Dropped };  // what limit_req does beyond its burst
enum class BanAnswer { Answer503, Answer429, Answer403, Page };  // how a ban answers

// Every page after `latency`.
SiteModel Healthy(PaceDuration latency);
// nginx limit_req with nodelay: `rate` a second, `burst` beyond it, pages after `latency`; from
// `changeAt` on (when `newRate` > 0) the rate is `newRate`, as after a reload.
SiteModel LimitReq(double rate, int burst, Excess excess, PaceDuration latency, double newRate = 0,
                   PaceDuration changeAt = {});
// nginx limit_conn: more than `connections` in flight are answered 503 at once.
SiteModel LimitConn(int connections, PaceDuration latency);
// More than `threshold` requests within any second ban everyone for `duration`. Pages come after
// `latency`, the ban's answers after `banLatency`: at once from a server or CDN in front of the
// site, after the page time from the site itself.
SiteModel Ban(int threshold, PaceDuration duration, BanAnswer how, PaceDuration latency,
              PaceDuration banLatency);
// A `fraction` of the requests (drawn per request) never answer until the idle limit
// (`drip` zero) or trickle in over `drip`.
SiteModel Stalling(double fraction, PaceDuration latency, PaceDuration drip, unsigned seed);
// Every request answered 503; the least a run takes is then the refusal budget.
SiteModel RefusingAll(PaceDuration budget);
// A healthy site where one chapter always answers an error page that is not a chapter.
// A site that turns away each page's first request (503) and serves the
// next, as some sites do to tell a reader from a crawler.
SiteModel FirstAskRefused(PaceDuration latency);
SiteModel OneBrokenChapter(int chapter, PaceDuration latency);

struct SimRun {
  int chapters = 1237;
  // false: the site's pages never carry the marker. The chapter task's judge then finds none
  // (NotChapter), and every page the pace lets stand fills its row.
  bool marked = true;
  unsigned seed = 1;  // of the calls' jitter
  PaceSettings settings;
};

// One second of a run, to see how the pace follows the site.
struct SimSecond {
  int requests = 0;
  int pages = 0;    // chapters served
  int refused = 0;  // as `SimFigures::refused`
  // The pace as the second's last event left it.
  PaceMode mode = PaceMode::Free;
  double window = 0;
  double rate = 0;
};

struct SimFigures {
  bool finished = false;  // false: cut at the limit of virtual time or events
  long misuses = 0;       // decisions the controller's header does not allow at that point
  double wallS = 0;       // first batch's start to the last call's end
  SiteMinimum minimum;
  double pausesS = 0;  // what the batch pauses after `minimum.fromS` cost
  double ratio = 0;    // (wallS - fromS) / (leastS + pausesS)
  long requests = 0;
  long refused = 0;  // answers of the site that were not pages: refusals (dropped ones too), 403,
                     // pages that are not chapters (such as a ban's), however the caller took them
  long waits = 0;    // Wait decisions
  long abandoned = 0;
  int bans = 0;
  int emptyRows = 0;
  long events = 0;
  double requestsPerChapter = 0;
  double refusedPerChapter = 0;
  std::vector<SimSecond> timeline;  // by second since the run's start
};

SimFigures Simulate(SiteModel& site, const SimRun& run);

// What a case must show; an unset target (negative, or false) is not checked.
struct SimTargets {
  int emptyRows = 0;              // -1: every row
  double factor = -1;             // wallS <= fromS + factor x leastS + pausesS
  double overS = -1;              // wallS <= fromS + leastS + pausesS + overS
  long extraRequests = -1;        // requests == chapters + extraRequests
  double refusedPerChapter = -1;  // at most
  int bans = -1;                  // at most
  bool noWaits = false;
};

struct SimCase {
  std::string name;  // letters, digits and underscores (a test's name)
  std::string title;
  std::function<SiteModel()> site;
  SimRun run;
  SimTargets targets;
  bool benchOnly = false;  // a book too long for the unit tests
};

// The cases the pace must meet, books of 1237 chapters and (bench only) of 100,000.
std::vector<SimCase> PaceSimCases();

struct SimCheck {
  std::string what;
  std::string measured;
  std::string target;
  bool met = false;
};

// One check per target the case sets, and one that the run ended cleanly.
std::vector<SimCheck> Checks(const SimCase& c, const SimFigures& f);

// A line of the figures, for messages and the bench's log.
std::string Describe(const SimFigures& f);
