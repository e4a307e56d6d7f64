#include "web/site_pacer.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "web/fetch_test_hooks.h"
#include "web/url_pieces.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kRetryAfterCapMs = 60000;
// A refused call's own pause before it asks again: 250 ms, doubling up to 4 s, each spread at
// random over half to one and a half of it, so that refused calls never come back together.
constexpr long kFirstPauseMs = 250;
constexpr long kLongestPauseMs = 4000;
// A site that has refused nothing for this long may be asked for more again: its window grows as
// at the start and past the number last refused, and a rate held since a cut grows again.
constexpr auto kQuietForProbe = std::chrono::seconds(10);
// A connection refused, reset or closed without an answer is a refusal only from a site that has
// answered within this time; otherwise the site may simply be down.
constexpr auto kAnsweredLately = std::chrono::minutes(2);
// Refusals further apart than this do not make one streak of a site that refuses everything.
constexpr auto kStreakGap = std::chrono::seconds(30);
// The start rate of a site that refuses, in requests a second. It begins at what the site served
// in the last second (at least kLeastFirstRate) and doubles each second until its first cut;
// after that it grows by a tenth a second (one a second at least), or, once a cut came with
// Retry-After, only after kQuietForProbe without a refusal. A refusal while calls wait for it
// cuts it to kRateCut of what the site served in the last second, at most once a second.
constexpr double kLeastRate = 1;
constexpr double kLeastFirstRate = 20;
constexpr double kRateCut = 0.85;
constexpr double kProbeGrowth = 2.0;
constexpr double kSteadyGrowth = 1.1;
constexpr auto kRateCutGap = std::chrono::seconds(1);
// What a page of a call sent with the whole batch adds to the window, against one for a call
// that took its turn. Such pages show how many the site took, but not whether at once (a limit
// on connections) or over time (a limit on requests a second, where counting them all would
// send as many again at once into the limit): each counts half, and slow start doubles the
// window within a round trip if the site holds more.
constexpr double kBatchPageGrowth = 0.5;
// The weight of the latest page in the running mean of requests in flight as pages started.
constexpr double kServedAtOnceWeight = 0.1;
// A call in flight for longer than this, and than kStragglerFactor times what the site's pages
// lately took, is held by a server that stalls or drips (until a time-out, a minute with the real
// limits): it no longer counts against the window. Otherwise one such call would hold a site cut
// to one call, and every refused page behind it would wait out its refusal budget.
constexpr auto kLeastStragglerAge = std::chrono::seconds(2);
constexpr double kStragglerFactor = 4;
// The weight of the latest page in the running mean of how long the site's pages take.
constexpr double kPageTimeWeight = 0.1;

// Pages a site served in the last second, counted in ten slots of 100 ms without a lock: each
// slot holds its tick (high bits) and its count (low 24 bits).
struct ServedCounter {
  static constexpr int kSlots = 10;
  static constexpr auto kSlot = milliseconds(100);
  static constexpr std::uint64_t kCountBits = 24;
  static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;
  std::atomic<std::uint64_t> slots[kSlots] = {};

  static std::uint64_t TickOf(Clock::time_point t) {
    return static_cast<std::uint64_t>(t.time_since_epoch() / kSlot);
  }
  void Add(Clock::time_point now) {
    const std::uint64_t tick = TickOf(now);
    std::atomic<std::uint64_t>& slot = slots[tick % kSlots];
    std::uint64_t seen = slot.load(std::memory_order_relaxed);
    for (;;) {
      const std::uint64_t seenTick = seen >> kCountBits;
      if (seenTick > tick) return;  // a later slot already took it over: too late to count
      const std::uint64_t next =
          seenTick == tick ? seen + ((seen & kCountMask) < kCountMask) : (tick << kCountBits) | 1;
      if (slot.compare_exchange_weak(seen, next, std::memory_order_relaxed)) return;
    }
  }
  long LastSecond(Clock::time_point now) const {
    const std::uint64_t tick = TickOf(now);
    long sum = 0;
    for (const std::atomic<std::uint64_t>& slot : slots) {
      const std::uint64_t value = slot.load(std::memory_order_relaxed);
      const std::uint64_t slotTick = value >> kCountBits;
      if (slotTick <= tick && tick - slotTick < kSlots)
        sum += static_cast<long>(value & kCountMask);
    }
    return sum;
  }
  void Clear() {
    for (std::atomic<std::uint64_t>& slot : slots)
      slot.store(0, std::memory_order_relaxed);
  }
};

// The descriptor room, shared by every site: paced calls in flight, at most `limit`.
struct Room {
  std::atomic<long> limit{LONG_MAX};
  std::atomic<long> inUse{0};
  std::atomic<int> waiting{0};
  std::mutex mutex;
  std::condition_variable freed;

  bool TryTake() {
    if (inUse.fetch_add(1) < limit.load()) return true;
    inUse.fetch_sub(1);
    return false;
  }
  void Take() {
    if (TryTake()) return;
    std::unique_lock<std::mutex> lock(mutex);
    // Counted before the second try, so a call that frees a place after that try sees the
    // waiter and wakes it.
    waiting.fetch_add(1);
    while (!TryTake())
      freed.wait(lock);
    waiting.fetch_sub(1);
  }
  void Give() {
    inUse.fetch_sub(1);
    if (waiting.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      freed.notify_one();
    }
  }
};

Room& TheRoom() {
  static Room room;
  return room;
}

std::atomic<int> wholeBatch{500};
std::atomic<int> slowedSites{0};

// One site's pace. While `limited` is false a call takes its turn without the lock; otherwise
// `window` calls may be in flight, none before `pauseUntil`, and once refusals have come while
// the window was less than half full, calls start `rate` a second at most, one at each
// `nextStart` (0: no rate limit).
struct Site {
  std::atomic<bool> limited{false};
  std::atomic<int> inFlight{0};
  std::atomic<Clock::rep> lastAnswer{0};  // when the site last answered anything; 0: never
  ServedCounter served;
  std::mutex mutex;
  std::condition_variable turn;
  int waiting = 0;
  double window = 0;
  double threshold = 0;     // below it the window grows by one per answer, above it by 1/window
  double ceiling = 1e9;     // the requests in flight last refused: the window stays below it
  double servedAtOnce = 0;  // requests in flight as the site's pages started, a running mean
  double pageSeconds = 0;   // how long its pages took while limited, a running mean; 0: unknown
  Clock::time_point limitedSince{};
  Clock::time_point pauseUntil{};
  Clock::time_point lastCut{};
  Clock::time_point lastRefusal{};
  Clock::time_point refusingSince{};
  bool refusing = false;  // nothing accepted since `refusingSince`
  double rate = 0;
  bool probing = false;    // no cut since the rate began: it doubles a second
  bool rateHolds = false;  // the last cut came with Retry-After: the rate holds while refused
  Clock::time_point nextStart{};
  Clock::time_point lastRateCut{};
  Clock::time_point lastGrowth{};
  Clock::time_point lastRateWait{};  // when a call last had to wait for its start time
  // When each call that took a turn and is still in flight started; with the calls sent without
  // a turn (all in flight before any of these) they make up `inFlight` while the lock is held.
  std::multiset<Clock::time_point> turnsInFlight;
  // One waiter at a time sleeps until `nextStart`; the others wait for it to take its turn, so
  // that a long queue is not woken at every start.
  bool timerHeld = false;
};

std::mutex sitesMutex;
std::unordered_map<std::string, std::unique_ptr<Site>>& Sites() {
  static std::unordered_map<std::string, std::unique_ptr<Site>> sites;
  return sites;
}

Site& SiteOf(const Text& url) {
  const bool secure = ToLower(TextLeft(url, 8)) == "https://";
  std::string key = secure ? "https://" : "http://";
  key += UrlHost(url);
  key += ':';
  key += std::to_string(UrlPort(url));
  std::lock_guard<std::mutex> lock(sitesMutex);
  std::unique_ptr<Site>& site = Sites()[key];
  if (!site) site = std::make_unique<Site>();
  return *site;
}

double Uniform(double low, double high) {
  thread_local std::minstd_rand generator(
      static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) ^
                            static_cast<std::size_t>(Clock::now().time_since_epoch().count())));
  return std::uniform_real_distribution<double>(low, high)(generator);
}

// The calls in flight that count against the window: all but the stragglers (kLeastStragglerAge).
// Calls sent without a turn all started before the site was limited. `*next` is when the next
// counted call becomes a straggler (max: none). Called with the site's lock held.
int CountedInFlight(const Site& site, Clock::time_point now, Clock::time_point* next) {
  const Clock::duration age = std::max<Clock::duration>(
      kLeastStragglerAge, std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(kStragglerFactor * site.pageSeconds)));
  const int all = site.inFlight.load();
  const int withoutTurn = std::max(0, all - static_cast<int>(site.turnsInFlight.size()));
  *next = Clock::time_point::max();
  int stragglers = 0;
  if (withoutTurn > 0) {
    if (now - site.limitedSince >= age) {
      stragglers = withoutTurn;
    } else {
      *next = site.limitedSince + age;
    }
  }
  const auto fresh = site.turnsInFlight.lower_bound(now - age);
  if (fresh != site.turnsInFlight.end()) *next = std::min(*next, *fresh + age);
  stragglers += static_cast<int>(std::distance(site.turnsInFlight.begin(), fresh));
  return all - stragglers;
}

// The refusal budget, read from the fetch limits only once a call needs it: a site that never
// pushes back costs no look at them.
struct LazyBudget {
  bool known = false;
  Clock::duration value{};
  Clock::duration Get() {
    if (!known) {
      value = milliseconds(GetFetchLimits().refusalBudgetMs);
      known = true;
    }
    return value;
  }
};

bool StreakSpent(const Site& site, Clock::time_point now, Clock::duration budget) {
  return site.refusing && now - site.lastRefusal <= kStreakGap &&
         now - site.refusingSince >= budget;
}

// Grows the start rate for the time since it last grew, while calls wait for it (`wanted`): a
// rate nobody waits for says nothing about the site. Called with the site's lock held.
void GrowRate(Site& site, Clock::time_point now, bool wanted) {
  // A pause of the whole site is no time at the rate.
  const double seconds =
      std::chrono::duration<double>(now - std::max(site.lastGrowth, site.pauseUntil)).count();
  site.lastGrowth = now;
  if (!wanted || seconds <= 0) return;
  // Against a site that pauses everything on a refusal (Retry-After), each step above what it
  // allows costs a pause of the whole site: after a cut the rate holds until the site has been
  // quiet for a while.
  if (site.rateHolds && !site.probing && now - site.lastRefusal < kQuietForProbe) return;
  const double grown =
      site.rate * std::pow(site.probing ? kProbeGrowth : kSteadyGrowth, std::min(seconds, 1.0));
  site.rate = std::max(grown, site.rate + std::min(seconds, 1.0));
}

// Wakes as many waiters as may start now. Called with the site's lock held.
void WakeWaiters(Site& site) {
  if (site.waiting == 0) return;
  if (!site.limited.load()) {
    site.turn.notify_all();
    return;
  }
  // Before the next start time only the one waiter that watches the clock need be awake.
  if (Clock::now() < site.nextStart) {
    if (!site.timerHeld) site.turn.notify_one();
    return;
  }
  Clock::time_point next;
  const int free = static_cast<int>(site.window) - CountedInFlight(site, Clock::now(), &next);
  for (int i = 0; i < std::min(free, site.waiting); ++i)
    site.turn.notify_one();
}

// Waits for the site's turn. False when `deadline` (the end of the call's own refusal budget)
// passes first, or when a call already refused finds that the site has refused everything for
// `budget`.
bool TakeTurn(Site& site, Clock::time_point deadline, LazyBudget& lazyBudget,
              Clock::time_point* started, int* inFlightBefore) {
  if (!site.limited.load(std::memory_order_acquire)) {
    *inFlightBefore = site.inFlight.fetch_add(1);
    // Sent without a turn, as part of a whole batch: even if the site is limited by now, what
    // this call meets says nothing of the pace set since.
    *started = Clock::time_point::min();
    return true;
  }
  const Clock::duration budget = lazyBudget.Get();
  std::unique_lock<std::mutex> lock(site.mutex);
  ++site.waiting;
  const bool ownRefusals = deadline != Clock::time_point::max();
  bool waitedForRate = false;
  auto leave = [&site] {
    --site.waiting;
    // Another waiter may now have to watch the clock.
    if (site.waiting > 0 && site.rate > 0) site.turn.notify_one();
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!site.limited.load()) break;
    // Once a site has refused everything for the whole budget, a call already refused gives up,
    // and any other asks once, without waiting out the site's pause or rate, so that a run
    // against such a site ends and a later run finds out at once whether it serves again.
    const bool spent = StreakSpent(site, now, budget);
    if (spent && ownRefusals) {
      leave();
      return false;
    }
    const bool paused = now < site.pauseUntil && !spent;
    Clock::time_point nextStraggler;
    const bool room =
        CountedInFlight(site, now, &nextStraggler) < std::max(1, static_cast<int>(site.window));
    const bool early = now < site.nextStart && !spent;
    if (!paused && room && !early) break;
    if (now >= deadline) {
      leave();
      return false;
    }
    Clock::time_point until = deadline;
    if (paused) until = std::min(until, site.pauseUntil);
    if (!room) until = std::min(until, nextStraggler);
    if (site.refusing && !spent) until = std::min(until, site.refusingSince + budget);
    bool holding = false;
    if (!paused && room && early) {
      waitedForRate = true;
      site.lastRateWait = now;
      if (!site.timerHeld) {
        site.timerHeld = true;
        holding = true;
        until = std::min(until, site.nextStart);
      }
    }
    if (until == Clock::time_point::max()) {
      site.turn.wait(lock);
    } else {
      site.turn.wait_until(lock, until);
    }
    if (holding) site.timerHeld = false;
  }
  if (site.limited.load() && site.rate > 0) {
    const Clock::time_point now = Clock::now();
    GrowRate(site, now, waitedForRate || site.waiting > 1);
    site.nextStart =
        std::max(site.nextStart, now) +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / site.rate));
  }
  leave();
  *inFlightBefore = site.inFlight.fetch_add(1);
  *started = Clock::now();
  site.turnsInFlight.insert(*started);
  return true;
}

// Ends a turn with what it brought, `took` after its request went out. True when the site has
// refused everything for `budget`.
bool EndTurn(Site& site, Clock::time_point started, int inFlightBefore, FetchVerdict verdict,
             Clock::duration took, bool answered, long retryAfterMs, LazyBudget& lazyBudget) {
  const Clock::time_point now = Clock::now();
  if (answered) site.lastAnswer.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  if (verdict == FetchVerdict::Page) site.served.Add(now);
  const bool tookTurn = started != Clock::time_point::min();
  if (!tookTurn) {
    site.inFlight.fetch_sub(1);
    if (verdict != FetchVerdict::Refused && !site.limited.load(std::memory_order_acquire))
      return false;
  }

  const Clock::duration budget = lazyBudget.Get();
  std::lock_guard<std::mutex> lock(site.mutex);
  if (tookTurn) {
    const auto mine = site.turnsInFlight.find(started);
    if (mine != site.turnsInFlight.end()) site.turnsInFlight.erase(mine);
    site.inFlight.fetch_sub(1);
  }
  bool spent = false;
  if (verdict == FetchVerdict::Refused) {
    if (!site.refusing || now - site.lastRefusal > kStreakGap) {
      site.refusing = true;
      site.refusingSince = now;
    }
    site.lastRefusal = now;
    if (retryAfterMs > 0)
      site.pauseUntil = std::max(site.pauseUntil, now + milliseconds(retryAfterMs));
    const double inFlight = site.inFlight.load() + 1;
    // A call refused although it started with fewer than half as many in flight as the window
    // allows and as the site's pages lately had with them was not refused for the requests in
    // flight but for how fast they started. Calls sent without a turn were sent all at once and
    // say nothing of that.
    const bool tooFast = site.limited.load() && started >= site.limitedSince &&
                         inFlightBefore < std::min(site.window, site.servedAtOnce) / 2;
    // A site that names a time to come back limits requests over time: pace the starts at once.
    const bool paceStarts = tooFast || retryAfterMs > 0;
    if (!site.limited.load()) {
      // Whatever was sent at once was too much: start again from one, growing fast up to about
      // what was in flight.
      site.limited.store(true);
      slowedSites.fetch_add(1);
      site.threshold = std::max(2.0, inFlight / 2);
      site.window = 1;
      site.ceiling = 1e9;
      site.servedAtOnce = 0;
      site.limitedSince = now;
      site.lastCut = now;
    } else if (!tooFast && started >= site.lastCut) {
      // One cut per round of requests: the refusals of calls sent before the last cut were
      // answered to the old window. What the site held when it refused is the calls still in
      // flight that started before this one (those sent without a turn included): they have
      // been in flight longer than a refusal takes, while later ones may be refusals on their
      // way back. Keep that many (one fewer than were in flight at the most), and stay below
      // the number in flight when refused until the site has been quiet. Under a start rate the
      // window is not what the site counts, so there it grows back freely.
      const auto turnsBefore =
          std::distance(site.turnsInFlight.begin(), site.turnsInFlight.lower_bound(started));
      const double held = inFlight - 1 - static_cast<double>(site.turnsInFlight.size()) +
                          static_cast<double>(turnsBefore);
      const double before = std::min(site.window, inFlight);
      site.window = std::max(1.0, std::min(held, before - 1));
      site.threshold = site.window;
      if (site.rate == 0 && before >= 2) site.ceiling = before;
      site.lastCut = now;
    }
    if (paceStarts && site.rate == 0) {
      // Start no faster than the site served in the last second: refusals of a site that limits
      // requests a second come back at once, so a small window alone still starts too many.
      site.rate = std::max(kLeastFirstRate, static_cast<double>(site.served.LastSecond(now)));
      site.ceiling = 1e9;
      site.probing = true;
      site.nextStart = now;
      site.lastRateCut = now;
      site.lastGrowth = now;
    } else if (paceStarts && started >= site.lastRateCut && now - site.lastRateCut >= kRateCutGap &&
               now - site.lastRateWait <= kRateCutGap) {
      // Only a rate that holds calls back is cut: while fewer calls come than it allows, its
      // refusals are those of a few pages, and a cut would only slow the pages that are served.
      const double served = static_cast<double>(site.served.LastSecond(now));
      site.rate = std::max(kLeastRate, std::min(site.rate, served) * kRateCut);
      site.rateHolds = retryAfterMs > 0;
      site.probing = false;
      site.lastRateCut = now;
      site.lastGrowth = now;
    }
    spent = StreakSpent(site, now, budget);
  } else if (verdict == FetchVerdict::Page && site.limited.load()) {
    site.refusing = false;
    if (started >= site.limitedSince)
      site.servedAtOnce += kServedAtOnceWeight * (inFlightBefore + 1 - site.servedAtOnce);
    const double seconds = std::chrono::duration<double>(took).count();
    site.pageSeconds = site.pageSeconds == 0
                           ? seconds
                           : site.pageSeconds + kPageTimeWeight * (seconds - site.pageSeconds);
    // Until its first cut the rate is never below what the site serves: the pages of the wave
    // that was refused are still coming in when the rate begins.
    if (site.probing)
      site.rate = std::max(site.rate, static_cast<double>(site.served.LastSecond(now)));
    if (now - site.lastRefusal >= kQuietForProbe) {
      site.threshold = 1e9;
      site.ceiling = 1e9;
    }
    // Just below the number last refused, the window waits for the site to stay quiet before it
    // asks for more: every step above it would be one more refusal.
    const bool nearCeiling = site.window + 1 >= site.ceiling;
    const double growth = tookTurn ? 1.0 : kBatchPageGrowth;
    if (!nearCeiling)
      site.window += growth * (site.window < site.threshold ? 1.0 : 1.0 / site.window);
    if (site.window >= wholeBatch.load() && (site.rate == 0 || site.rate >= wholeBatch.load())) {
      site.rate = 0;
      site.limited.store(false);
      slowedSites.fetch_sub(1);
    }
  } else if (verdict == FetchVerdict::Page) {
    site.refusing = false;
  }
  WakeWaiters(site);
  return spent;
}

}  // namespace

FetchVerdict ClassifyFetch(const FetchOutcome& outcome, bool siteAnswered) {
  if (outcome.answered) {
    const long s = outcome.status;
    if (s == 429 || s == 502 || s == 503 || s == 504) return FetchVerdict::Refused;
    return outcome.completed ? FetchVerdict::Page : FetchVerdict::Failed;
  }
  if (outcome.noAnswer && siteAnswered) return FetchVerdict::Refused;
  return FetchVerdict::Failed;
}

long RetryAfterMs(std::string_view value, std::time_t now) {
  const Text text = TrimText(value);
  if (text.empty()) return -1;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (text.size() > 6) return kRetryAfterCapMs;
    return std::min(kRetryAfterCapMs, std::stol(text) * 1000);
  }
  const std::time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == -1) return -1;
  if (when <= now) return 0;
  const long long ms = (static_cast<long long>(when) - now) * 1000;
  return static_cast<long>(std::min<long long>(kRetryAfterCapMs, ms));
}

Bytes FetchPaced(const Text& url, RefusalClock& clock, PacedResult* result) {
  Site& site = SiteOf(url);
  Room& room = TheRoom();
  LazyBudget budget;
  for (;;) {
    const Clock::time_point deadline =
        clock.refusals > 0 ? clock.first + budget.Get() : Clock::time_point::max();
    Clock::time_point started;
    int inFlightBefore = 0;
    if (!TakeTurn(site, deadline, budget, &started, &inFlightBefore)) {
      *result = PacedResult::GaveUp;
      return {};
    }
    room.Take();
    const Clock::time_point sent = Clock::now();
    FetchOutcome outcome;
    Bytes body =
        FetchPage(url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, &outcome);
    room.Give();
    const Clock::rep last = site.lastAnswer.load(std::memory_order_relaxed);
    const bool answeredBefore =
        outcome.noAnswer && last != 0 &&
        Clock::now() - Clock::time_point(Clock::duration(last)) < kAnsweredLately;
    const FetchVerdict verdict = ClassifyFetch(outcome, answeredBefore);
    const long retryAfterMs = verdict == FetchVerdict::Refused
                                  ? RetryAfterMs(outcome.retryAfter, std::time(nullptr))
                                  : -1;
    const bool siteSpent = EndTurn(site, started, inFlightBefore, verdict, Clock::now() - sent,
                                   outcome.answered, retryAfterMs, budget);
    if (verdict != FetchVerdict::Refused) {
      *result = verdict == FetchVerdict::Page ? PacedResult::Page : PacedResult::Failed;
      return body;
    }

    const Clock::time_point now = Clock::now();
    if (clock.refusals++ == 0) clock.first = now;
    if (siteSpent || now - clock.first >= budget.Get()) {
      *result = PacedResult::GaveUp;
      return {};
    }
    const long base = std::min(kLongestPauseMs, kFirstPauseMs << std::min(clock.refusals - 1, 4));
    double pauseMs = base * Uniform(0.5, 1.5);
    if (retryAfterMs > 0) {
      pauseMs = std::max(pauseMs, retryAfterMs + Uniform(0, std::max(250.0, retryAfterMs / 2.0)));
    }
    // A pause that would outlast the budget ends the call now rather than at the budget's end.
    const Clock::time_point wake = now + milliseconds(static_cast<long>(pauseMs));
    if (wake >= clock.first + budget.Get()) {
      *result = PacedResult::GaveUp;
      return {};
    }
    std::this_thread::sleep_until(wake);
  }
}

bool AnySiteSlowed() {
  return slowedSites.load(std::memory_order_relaxed) > 0;
}

void ForgetSitePaces() {
  std::lock_guard<std::mutex> sitesLock(sitesMutex);
  for (auto& [key, site] : Sites()) {
    std::lock_guard<std::mutex> lock(site->mutex);
    if (site->limited.exchange(false)) slowedSites.fetch_sub(1);
    site->lastAnswer.store(0);
    site->window = 0;
    site->threshold = 0;
    site->ceiling = 1e9;
    site->servedAtOnce = 0;
    site->pageSeconds = 0;
    site->limitedSince = {};
    site->pauseUntil = {};
    site->lastCut = {};
    site->lastRefusal = {};
    site->refusingSince = {};
    site->refusing = false;
    site->rate = 0;
    site->probing = false;
    site->rateHolds = false;
    site->nextStart = {};
    site->lastRateCut = {};
    site->lastGrowth = {};
    site->lastRateWait = {};
    site->served.Clear();
    site->turn.notify_all();
  }
}

void SetPacedFetchRoom(long room, int batch) {
  TheRoom().limit.store(room < 0 ? LONG_MAX : room);
  wholeBatch.store(std::max(1, batch));
}
