#include "pace_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <queue>
#include <random>
#include <set>

namespace {

using namespace std::chrono_literals;

// The collection job's schedule: batches of 500 chapters, all started at once; the next batch
// once the last call of this one has ended, after the job's 1000 ms pause, the workers' 100 ms
// idle wait and half a 200 ms feed tick.
constexpr int kBatch = 500;
constexpr PaceDuration kBatchPause = 1200ms;
// The chapter task: five tries, with these pauses between them.
constexpr int kTries = 5;
constexpr PaceDuration kTryPauses[kTries - 1] = {500ms, 1000ms, 2000ms, 4000ms};
// How often the blocking fetch asks whether a call in flight is a stall: at most once a second
// of the transfer's progress reports, which come at least once a second.
constexpr PaceDuration kStallCheck = 1s;
// A page that never comes fails when the fetch's idle limit runs out.
constexpr PaceDuration kIdleLimit = 60s;
// nginx answers a refusal at once; on loopback that is about a millisecond.
constexpr PaceDuration kRefusalLatency = 1ms;
// A steady clock some time after boot, so that "never" (PaceTime{}) lies far in the past.
const PaceTime kRunStart = PaceTime{} + 1h;
// A run that goes on longer than this (virtual) or takes more events than this per chapter is
// stuck: it is cut and reported unfinished.
constexpr PaceDuration kRunLimit = 6h;
constexpr long kEventsPerChapter = 1000;

constexpr std::uint64_t kBanPageBody = 0xB4A4;    // "访问过于频繁，请稍后再试"
constexpr std::uint64_t kErrorPageBody = 0xE404;  // "章节不存在"

double Seconds(PaceDuration d) {
  return std::chrono::duration<double>(d).count();
}

int Batches(int chapters) {
  return (chapters + kBatch - 1) / kBatch;
}

// splitmix64: distinct, well spread hashes of chapter numbers.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

SiteReply Served(int chapter, PaceDuration latency) {
  return {PaceAnswer::Chapter, latency, -1, Mix(chapter + 1'000'000), false};
}

SiteReply Refusal(PaceAnswer answer, long retryAfterMs = -1) {
  return {answer, kRefusalLatency, retryAfterMs, 0, false};
}

std::function<SiteMinimum(int)> HealthyMinimum(PaceDuration latency) {
  return [latency](int chapters) { return SiteMinimum{0, Batches(chapters) * Seconds(latency)}; };
}

SiteReply BanAnswerOf(BanAnswer how, PaceDuration remaining) {
  switch (how) {
    case BanAnswer::Answer503:
      return Refusal(PaceAnswer::Refused);
    case BanAnswer::Answer429: {
      // Retry-After in whole seconds, rounded up, as a site names the rest of its ban.
      const long seconds = std::min<long>(60, std::ceil(Seconds(remaining)));
      return Refusal(PaceAnswer::Refused, seconds * 1000);
    }
    case BanAnswer::Answer403:
      return Refusal(PaceAnswer::Forbidden);
    case BanAnswer::Page:
      break;
  }
  SiteReply page = Refusal(PaceAnswer::NotChapter);
  page.bodyHash = kBanPageBody;
  return page;
}

}  // namespace

SiteModel Healthy(PaceDuration latency) {
  return {[latency](PaceDuration, int chapter) { return Served(chapter, latency); },
          HealthyMinimum(latency)};
}

SiteModel LimitReq(double rate, int burst, Excess excess, PaceDuration latency, double newRate,
                   PaceDuration changeAt) {
  struct Bucket {
    bool used = false;
    double excess = 0;  // requests beyond the rate, draining at the rate
    PaceDuration last{};
    long servedBeforeChange = 0;
  };
  auto bucket = std::make_shared<Bucket>();
  const bool changes = newRate > 0;
  SiteModel model;
  model.answer = [=](PaceDuration t, int chapter) {
    const double r = changes && t >= changeAt ? newRate : rate;
    // nginx's leaky bucket with nodelay (ngx_http_limit_req_lookup): the excess drains at the
    // rate and grows by one a request; a request beyond the burst is refused and leaves the
    // bucket as it was.
    const double e =
        bucket->used ? std::max(0.0, bucket->excess - r * Seconds(t - bucket->last) + 1) : 0;
    if (e > burst) {
      SiteReply refusal = Refusal(PaceAnswer::Refused, excess == Excess::Answer429 ? 1000 : -1);
      refusal.dropped = excess == Excess::Dropped;
      return refusal;
    }
    *bucket = {true, e, t, bucket->servedBeforeChange + (changes && t < changeAt ? 1 : 0)};
    return Served(chapter, latency);
  };
  model.minimum = [=](int chapters) {
    if (changes)
      return SiteMinimum{Seconds(changeAt), (chapters - bucket->servedBeforeChange) / newRate,
                         burst / newRate};
    return SiteMinimum{0, std::max(0, chapters - burst) / rate, burst / rate};
  };
  return model;
}

SiteModel LimitConn(int connections, PaceDuration latency) {
  // The ends of the requests the site holds. An abandoned call stays held until its own end,
  // as nginx notices a closed connection only when it answers.
  auto ends = std::make_shared<std::multiset<PaceDuration>>();
  SiteModel model;
  model.answer = [=](PaceDuration t, int chapter) {
    ends->erase(ends->begin(), ends->upper_bound(t));
    if (static_cast<int>(ends->size()) >= connections) return Refusal(PaceAnswer::Refused);
    ends->insert(t + latency);
    return Served(chapter, latency);
  };
  model.minimum = [=](int chapters) {
    return SiteMinimum{0, chapters * Seconds(latency) / connections};
  };
  return model;
}

SiteModel Ban(int threshold, PaceDuration duration, BanAnswer how, PaceDuration latency,
              PaceDuration banLatency) {
  struct Guard {
    std::deque<PaceDuration> arrivals;  // within the last second, outside a ban
    PaceDuration bannedUntil{-1};
  };
  auto guard = std::make_shared<Guard>();
  auto banReply = [=](PaceDuration remaining) {
    SiteReply reply = BanAnswerOf(how, remaining);
    reply.latency = banLatency;
    return reply;
  };
  SiteModel model;
  model.answer = [=](PaceDuration t, int chapter) {
    // Requests during a ban do not count toward the next one.
    if (t < guard->bannedUntil) return banReply(guard->bannedUntil - t);
    guard->arrivals.push_back(t);
    while (guard->arrivals.front() <= t - 1s)
      guard->arrivals.pop_front();
    if (static_cast<int>(guard->arrivals.size()) <= threshold) return Served(chapter, latency);
    guard->arrivals.clear();
    guard->bannedUntil = t + duration;
    SiteReply reply = banReply(duration);
    reply.banStarts = true;
    return reply;
  };
  model.minimum = [=](int chapters) {
    return SiteMinimum{0, Seconds(duration) + chapters / static_cast<double>(threshold)};
  };
  return model;
}

SiteModel Stalling(double fraction, PaceDuration latency, PaceDuration drip, unsigned seed) {
  auto draw = std::make_shared<std::mt19937>(seed);
  SiteModel model;
  model.answer = [=](PaceDuration, int chapter) {
    if (std::uniform_real_distribution<double>(0, 1)(*draw) >= fraction)
      return Served(chapter, latency);
    if (drip == PaceDuration::zero())
      return SiteReply{PaceAnswer::Failed, kIdleLimit, -1, 0, false};
    return Served(chapter, drip);
  };
  model.minimum = HealthyMinimum(latency);
  return model;
}

SiteModel RefusingAll(PaceDuration budget) {
  return {[](PaceDuration, int) { return Refusal(PaceAnswer::Refused); },
          [budget](int) {
            return SiteMinimum{0, Seconds(budget)};
          }};
}

SiteModel FirstAskRefused(PaceDuration latency) {
  auto asked = std::make_shared<std::set<int>>();
  return {[=](PaceDuration, int c) {
            if (asked->insert(c).second) return Refusal(PaceAnswer::Refused);
            return Served(c, latency);
          },
          HealthyMinimum(latency)};
}

SiteModel OneBrokenChapter(int chapter, PaceDuration latency) {
  return {[=](PaceDuration, int c) {
            if (c != chapter) return Served(c, latency);
            return SiteReply{PaceAnswer::NotChapter, latency, -1, kErrorPageBody, false};
          },
          HealthyMinimum(latency)};
}

namespace {

enum class EventKind { Batch, WantStart, Answer, StallCheck, Wake };

struct Event {
  PaceTime at;
  std::uint64_t order;  // events at the same time happen in the order they were scheduled
  EventKind kind;
  int chapter;  // the batch's first chapter for Batch
  int attempt;  // for Answer and StallCheck: dropped when the chapter has moved on
};

struct Later {
  bool operator()(const Event& a, const Event& b) const {
    return a.at != b.at ? a.at > b.at : a.order > b.order;
  }
};

// One chapter task: its call and its tries.
struct SimChapter {
  int index = 0;
  PaceCall call;
  int triesSpent = 0;
  int attempt = 0;  // the request in flight (counted from 1)
  bool inFlight = false;
  SiteReply pending;  // what the site will answer to it
  PaceTime answerAt{};
  bool doubted = false;  // its answer waits for the calls sent before it
  PaceAnswer doubtedAnswer = PaceAnswer::Page;
};

struct Simulation {
  SiteModel& site;
  const SimRun& run;
  SitePace pace;
  std::vector<SimChapter> chapters;
  std::priority_queue<Event, std::vector<Event>, Later> events;
  std::uint64_t scheduled = 0;
  PaceTime now = kRunStart;
  PaceTime wakeAt = PaceTime::max();  // the earliest Wake still to come
  std::mt19937 jitter;
  int batchLeft = 0;  // calls of the current batch still going
  int nextBatch = 0;  // the first chapter of the batch after it
  std::vector<double> batchStartsS;
  PaceTime lastEnd = kRunStart;
  // An answer other than a closed connection has come: the contents page came from the site
  // before the run.
  bool siteAnswered = true;
  SimFigures figures;

  Simulation(SiteModel& s, const SimRun& r)
      : site(s), run(r), chapters(r.chapters), jitter(r.seed) {
    pace.settings = r.settings;
    for (int i = 0; i < r.chapters; ++i) {
      chapters[i].index = i;
      chapters[i].call.address = Mix(i);
      chapters[i].call.owner = &chapters[i];
    }
  }

  SimSecond& Second() {
    const auto second = static_cast<size_t>(Seconds(now - kRunStart));
    if (figures.timeline.size() <= second) {
      // Seconds without an event keep the pace the last one left.
      SimSecond quiet;
      if (!figures.timeline.empty()) {
        const SimSecond& last = figures.timeline.back();
        quiet.mode = last.mode;
        quiet.window = last.window;
        quiet.rate = last.rate;
      }
      figures.timeline.resize(second + 1, quiet);
    }
    return figures.timeline[second];
  }

  void Schedule(PaceTime at, EventKind kind, int chapter, int attempt = 0) {
    events.push({at, scheduled++, kind, chapter, attempt});
  }

  void StartBatch(int first) {
    batchStartsS.push_back(Seconds(now - kRunStart));
    nextBatch = std::min(run.chapters, first + kBatch);
    batchLeft = nextBatch - first;
    for (int i = first; i < nextBatch; ++i)
      WantStart(chapters[i]);
  }

  void WantStart(SimChapter& c) {
    const PaceDecision d = PaceWantStart(pace, c.call, now);
    if (d.step == PaceStep::Go) return Send(c);
    if (d.step == PaceStep::Wait) {
      ++figures.waits;
      return;
    }
    if (d.step == PaceStep::GiveUp) return End(c, true);
    Misuse(c);
  }

  void Send(SimChapter& c) {
    ++figures.requests;
    ++Second().requests;
    const SiteReply reply = site.answer(now - kRunStart, c.index);
    if (reply.banStarts) ++figures.bans;
    c.pending = reply;
    c.inFlight = true;
    c.answerAt = now + reply.latency;
    ++c.attempt;
    Schedule(c.answerAt, EventKind::Answer, c.index, c.attempt);
    CheckLater(c);
  }

  // As the blocking fetch does: every 250 ms while the call is in flight. A call answered
  // sooner is never asked about, so healthy runs cost no checks.
  void CheckLater(const SimChapter& c) {
    if (now + kStallCheck < c.answerAt)
      Schedule(now + kStallCheck, EventKind::StallCheck, c.index, c.attempt);
  }

  // The site's answer to the request in flight: counted as the site gave it, passed on as the
  // caller classifies it.
  void Arrived(SimChapter& c) {
    const SiteReply& reply = c.pending;
    PaceAnswer answer = reply.answer;
    if (answer == PaceAnswer::Refused || answer == PaceAnswer::Forbidden ||
        answer == PaceAnswer::NotChapter) {
      ++figures.refused;
      ++Second().refused;
    } else if (answer == PaceAnswer::Chapter) {
      ++Second().pages;
    }
    if (reply.dropped && !siteAnswered) answer = PaceAnswer::Failed;
    siteAnswered = siteAnswered || !reply.dropped;
    // The chapter task's judge finds no marker on a site whose pages never carry it.
    if (!run.marked && answer == PaceAnswer::Chapter) answer = PaceAnswer::NotChapter;
    Answered(c, answer, reply);
  }

  void Answered(SimChapter& c, PaceAnswer answer, const SiteReply& reply) {
    c.inFlight = false;
    const double spread = std::uniform_real_distribution<double>(0, 1)(jitter);
    const PaceDecision d =
        PaceAnswered(pace, c.call, answer, reply.retryAfterMs, reply.bodyHash, spread, now);
    if (d.step == PaceStep::Wait) {
      // A doubtful answer: PaceRelease hands it back once the calls sent before it have ended.
      c.doubted = true;
      c.doubtedAnswer = answer;
      return;
    }
    Decided(c, d, answer);
  }

  void Decided(SimChapter& c, const PaceDecision& d, PaceAnswer answer) {
    switch (d.step) {
      case PaceStep::Done:
        return Stands(c, answer, answer == PaceAnswer::Chapter);
      case PaceStep::NotAPage:
        return SpendTry(c);
      case PaceStep::Again:
        return Schedule(d.at, EventKind::WantStart, c.index);
      case PaceStep::GiveUp:
        return End(c, true);
      case PaceStep::Go:
      case PaceStep::Wait:
        return Misuse(c);
    }
  }

  // An answer the pace let stand, as the chapter task takes it. Nothing at all renders to nothing
  // and spends the try. The site's chapter fills the row, and so does any page of a site without
  // the marker, where nothing tells it from a chapter. Any other body (a 403 page, a refusal page
  // of a site that never served a chapter) renders to text without the chapter: the row stays
  // empty.
  void Stands(SimChapter& c, PaceAnswer answer, bool chapter) {
    if (answer == PaceAnswer::Failed || answer == PaceAnswer::Abandoned) return SpendTry(c);
    End(c, !chapter && run.marked);
  }

  void SpendTry(SimChapter& c) {
    if (++c.triesSpent == kTries) return End(c, true);
    Schedule(now + kTryPauses[c.triesSpent - 1], EventKind::WantStart, c.index);
  }

  void End(const SimChapter&, bool empty) {
    if (empty) ++figures.emptyRows;
    lastEnd = now;
    if (--batchLeft == 0 && nextBatch < run.chapters)
      Schedule(now + kBatchPause, EventKind::Batch, nextBatch);
  }

  // The controller answered what its header rules out: counted, and the row ends so the run
  // still does.
  void Misuse(SimChapter& c) {
    ++figures.misuses;
    End(c, true);
  }

  void Handle(const Event& e) {
    SimChapter* c =
        e.kind == EventKind::Batch || e.kind == EventKind::Wake ? nullptr : &chapters[e.chapter];
    const bool current = c != nullptr && c->inFlight && e.attempt == c->attempt;
    switch (e.kind) {
      case EventKind::Batch:
        return StartBatch(e.chapter);
      case EventKind::WantStart:
        return WantStart(*c);
      case EventKind::Answer:
        if (current) Arrived(*c);
        return;
      case EventKind::StallCheck:
        if (!current) return;
        if (!PaceShouldAbandon(pace, c->call, now)) return CheckLater(*c);
        // The site's answer to the abandoned request is dropped; the site still holds it.
        ++figures.abandoned;
        ++c->attempt;
        return Answered(*c, PaceAnswer::Abandoned, SiteReply{PaceAnswer::Abandoned});
      case EventKind::Wake:
        return;
    }
  }

  // After every event: the calls the pace lets go now, and a wake for the next it may.
  void Release() {
    for (const auto& [call, decision] : PaceRelease(pace, now)) {
      SimChapter& c = *static_cast<SimChapter*>(call->owner);
      if (c.doubted) {
        c.doubted = false;
        Decided(c, decision, c.doubtedAnswer);
      } else if (decision.step == PaceStep::Go) {
        Send(c);
      } else if (decision.step == PaceStep::GiveUp) {
        End(c, true);
      } else {
        Misuse(c);
      }
    }
    PaceTime wake = PaceNextWake(pace, now);
    if (wake == PaceTime::max()) return;
    // A wake at this very instant would find nothing new: the release above has just run.
    wake = std::max(wake, now + 1ms);
    if (wakeAt > now && wakeAt <= wake) return;
    wakeAt = wake;
    Schedule(wake, EventKind::Wake, -1);
  }

  SimFigures Run() {
    const long eventLimit = kEventsPerChapter * std::max(1, run.chapters);
    Schedule(kRunStart, EventKind::Batch, 0);
    while (!events.empty()) {
      const Event e = events.top();
      events.pop();
      now = e.at;
      if (now - kRunStart > kRunLimit || ++figures.events > eventLimit) break;
      Handle(e);
      Release();
      SimSecond& second = Second();
      second.mode = pace.mode;
      second.window = pace.window;
      second.rate = pace.rate;
    }
    figures.finished = events.empty();
    figures.wallS = Seconds((figures.finished ? lastEnd : now) - kRunStart);
    SiteMinimum& m = figures.minimum;
    m = site.minimum(run.chapters);
    const double pauseCost = std::max(0.0, Seconds(kBatchPause) - m.pauseAbsorbedS);
    figures.pausesS = pauseCost * std::count_if(batchStartsS.begin() + 1, batchStartsS.end(),
                                                [&](double s) { return s > m.fromS; });
    figures.ratio = (figures.wallS - m.fromS) / (m.leastS + figures.pausesS);
    figures.requestsPerChapter = figures.requests / static_cast<double>(run.chapters);
    figures.refusedPerChapter = figures.refused / static_cast<double>(run.chapters);
    return figures;
  }
};

std::string Printf(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}

}  // namespace

SimFigures Simulate(SiteModel& site, const SimRun& run) {
  Simulation simulation(site, run);
  return simulation.Run();
}

std::vector<SimCase> PaceSimCases() {
  constexpr PaceDuration kPage = 20ms;
  // A ban's answer from a server or CDN in front of the site: before any page of the burst.
  constexpr PaceDuration kAtOnce = 1ms;
  // The ban: more than 30 requests within a second ban everyone for 30 s.
  constexpr int kBanThreshold = 30;
  constexpr PaceDuration kBanTime = 30s;

  SimTargets whole;  // every row filled, at the limit's pace, few refusals
  whole.factor = 1.3;
  whole.refusedPerChapter = 0.5;
  SimTargets free;  // nothing to pace: one request a chapter, at once
  free.factor = 1.0;
  free.extraRequests = 0;
  free.refusedPerChapter = 0;
  free.noWaits = true;
  SimTargets slow = free;  // a slow site is not a stall: nothing asked twice
  slow.noWaits = false;
  SimTargets banned = whole;  // the first burst's ban and at most one more
  banned.bans = 2;
  SimTargets changed;  // at the new limit's pace for what was left
  changed.factor = 1.3;
  SimTargets stalled;  // within 30 s of the healthy run
  stalled.overS = 30;
  SimTargets refusedAll;  // every row empty once the refusal budget is spent
  refusedAll.emptyRows = -1;
  refusedAll.overS = 10;
  SimTargets broken;  // the one chapter's five tries, the others at once
  broken.emptyRows = 1;
  broken.extraRequests = kTries - 1;
  broken.overS = 10;
  SimTargets brokenUnmarked = free;  // the error page stands: one request, as before
  brokenUnmarked.refusedPerChapter = -1;
  // Every row filled in one run. Not fast: half of all requests are refused however slowly they
  // come, which looks like a limit to the pace, and it keeps to about ten a second.
  SimTargets firstAskTargets;
  firstAskTargets.overS = 120;
  SimTargets big = whole;
  big.factor = 1.1;
  big.refusedPerChapter = -1;

  SimRun book;
  SimRun unmarked;
  unmarked.marked = false;
  SimRun big100k;
  big100k.chapters = 100'000;
  const PaceDuration budget = book.settings.refusalBudget;

  std::vector<SimCase> cases;
  auto add = [&](const char* name, const char* title, std::function<SiteModel()> site,
                 const SimTargets& targets, const SimRun& run) {
    cases.push_back({name, title, std::move(site), run, targets, run.chapters > 10'000});
  };
  // The sites, each made afresh for every run.
  auto healthy = [=] { return Healthy(kPage); };
  auto slowPages = [] { return Healthy(3s); };
  auto ban = [=](BanAnswer how, PaceDuration banLatency) {
    return [=] { return Ban(kBanThreshold, kBanTime, how, kPage, banLatency); };
  };
  auto req = [=](Excess excess) { return [=] { return LimitReq(100, 50, excess, kPage); }; };
  auto tightened = [=] { return LimitReq(100, 50, Excess::Answer503, kPage, 30, 4s); };
  auto conn32 = [] { return LimitConn(32, 100ms); };
  auto stalls = [=] { return Stalling(0.05, kPage, {}, 7); };
  auto drips = [=] { return Stalling(0.05, kPage, 50s, 7); };
  auto refuseAll = [=] { return RefusingAll(budget); };
  auto broken617 = [=] { return OneBrokenChapter(617, kPage); };
  auto req30 = [=] { return LimitReq(30, 50, Excess::Answer503, kPage); };
  auto firstAsk = [=] { return FirstAskRefused(kPage); };

  add("healthy", "healthy site, 20 ms pages", healthy, free, book);
  add("healthy_unmarked", "healthy site whose pages carry no marker", healthy, free, unmarked);
  add("slow", "every page takes 3 s", slowPages, slow, book);
  add("ban503", "ban over 30 r/s for 30 s, 503 at once", ban(BanAnswer::Answer503, kAtOnce), banned,
      book);
  add("ban429", "the ban, 429 + Retry-After at once", ban(BanAnswer::Answer429, kAtOnce), banned,
      book);
  add("ban403", "the ban, 403 at once", ban(BanAnswer::Answer403, kAtOnce), banned, book);
  add("banpage", "the ban, a short 200 page at once", ban(BanAnswer::Page, kAtOnce), banned, book);
  add("ban503_site", "the ban, 503 after the page time", ban(BanAnswer::Answer503, kPage), banned,
      book);
  add("ban429_site", "the ban, 429 + Retry-After after the page time",
      ban(BanAnswer::Answer429, kPage), banned, book);
  add("ban403_site", "the ban, 403 after the page time", ban(BanAnswer::Answer403, kPage), banned,
      book);
  add("banpage_site", "the ban, a short 200 page after the page time", ban(BanAnswer::Page, kPage),
      banned, book);
  add("req503", "limit_req 100 r/s burst 50, 503", req(Excess::Answer503), whole, book);
  add("req429", "limit_req 100 r/s burst 50, 429 + Retry-After: 1", req(Excess::Answer429), whole,
      book);
  add("req444", "limit_req 100 r/s burst 50, dropped", req(Excess::Dropped), whole, book);
  add("req_tightened", "limit_req 100 r/s tightened to 30 r/s at 4 s", tightened, changed, book);
  add("conn32", "limit_conn 32, 100 ms pages", conn32, whole, book);
  add("stalls", "5% of the pages stall until the 60 s idle limit", stalls, stalled, book);
  add("drips", "5% of the pages trickle in over 50 s", drips, stalled, book);
  add("refuseall", "every request answered 503", refuseAll, refusedAll, book);
  add("first_ask", "each page's first request refused with 503", firstAsk, firstAskTargets, book);
  add("broken_chapter", "one chapter always answers an error page", broken617, broken, book);
  add("broken_unmarked", "the error page on a site without the marker", broken617, brokenUnmarked,
      unmarked);
  add("healthy_100k", "100,000 chapters, healthy site", healthy, free, big100k);
  add("req30_100k", "100,000 chapters behind limit_req 30 r/s burst 50", req30, big, big100k);
  return cases;
}

std::vector<SimCheck> Checks(const SimCase& c, const SimFigures& f) {
  const SimTargets& t = c.targets;
  const int chapters = c.run.chapters;
  const double from = f.minimum.fromS;
  std::vector<SimCheck> checks;
  checks.push_back({"the run ends, misuses",
                    Printf("%.0f events", f.events) + (f.finished ? ", ended" : ", cut") +
                        Printf(", %.0f misuses", f.misuses),
                    "ends, 0 misuses", f.finished && f.misuses == 0});
  const int empty = t.emptyRows < 0 ? chapters : t.emptyRows;
  checks.push_back(
      {"rows empty", std::to_string(f.emptyRows), std::to_string(empty), f.emptyRows == empty});
  const std::string time = Printf("%.2f s (x%.2f of least %.2f s + pauses %.1f s", f.wallS, f.ratio,
                                  f.minimum.leastS, f.pausesS) +
                           (from > 0 ? Printf(" from %.1f s)", from) : ")");
  if (t.factor >= 0) {
    const double bound = from + t.factor * f.minimum.leastS + f.pausesS;
    checks.push_back({"time", time, Printf("<= %.2f s (x%.2f least + pauses)", bound, t.factor),
                      f.wallS <= bound + 1e-9});
  }
  if (t.overS >= 0) {
    const double bound = from + f.minimum.leastS + f.pausesS + t.overS;
    checks.push_back({"time", time, Printf("<= %.2f s (least + pauses + %.0f s)", bound, t.overS),
                      f.wallS <= bound + 1e-9});
  }
  if (t.extraRequests >= 0)
    checks.push_back({"requests", Printf("%.0f (%.3f a chapter)", f.requests, f.requestsPerChapter),
                      Printf("%.0f", chapters + t.extraRequests),
                      f.requests == chapters + t.extraRequests});
  if (t.refusedPerChapter >= 0)
    checks.push_back(
        {"refused answers a chapter", Printf("%.3f (%.0f)", f.refusedPerChapter, f.refused),
         Printf("<= %.2f", t.refusedPerChapter), f.refusedPerChapter <= t.refusedPerChapter});
  if (t.bans >= 0)
    checks.push_back(
        {"bans earned", std::to_string(f.bans), "<= " + std::to_string(t.bans), f.bans <= t.bans});
  if (t.noWaits)
    checks.push_back({"calls that waited", std::to_string(f.waits), "0", f.waits == 0});
  return checks;
}

std::string Describe(const SimFigures& f) {
  return Printf("wall %.2f s, ratio %.2f, ", f.wallS, f.ratio) +
         Printf("requests %.3f/ch, refused %.3f/ch, ", f.requestsPerChapter, f.refusedPerChapter) +
         Printf("bans %.0f, empty %.0f, ", f.bans, f.emptyRows) +
         Printf("waits %.0f, abandoned %.0f, events %.0f", f.waits, f.abandoned, f.events);
}
