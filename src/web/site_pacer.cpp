#include "web/site_pacer.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <semaphore>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "web/fetch_test_hooks.h"
#include "web/url_pieces.h"

namespace {

constexpr long kRetryAfterCapMs = 60000;
// A connection refused, reset or closed without an answer is a refusal only from a site that has
// answered within this time; otherwise the site may simply be down.
constexpr auto kAnsweredLately = std::chrono::minutes(2);

// A thread waiting for its call's turn. It waits on its own condition under the site's lock, so
// whoever releases it is done with it before it can return and go away.
struct Waiter {
  std::condition_variable ready;
  bool released = false;
  PaceDecision decision;
};

// One site: its pace and everything that reads or writes it, under its lock.
struct Site {
  std::mutex mutex;
  SitePace pace;
  PaceTime lastAnswer{};              // when the site last answered anything
  bool slowed = false;                // counted in `slowedSites`
  bool banned = false;                // counted in `bannedSites`
  PaceTime wakeAt = PaceTime::max();  // when the timekeeper looks at it next; under its lock
};

std::atomic<int> slowedSites{0};
std::atomic<int> bannedSites{0};
std::atomic<int> wholeBatch{500};

// The sites, and the timekeeper: one thread that releases waiting calls when time alone lets them
// go (a start rate's next start, the end of a pause, a ban's next probe). Never destroyed, so that
// the thread may still run while the process exits.
struct Pacer {
  std::mutex mutex;  // the map, and every site's `wakeAt`
  std::condition_variable changed;
  std::unordered_map<std::string, std::unique_ptr<Site>> sites;
  bool timekeeping = false;
  // Calls at once within the descriptor room; none: no limit.
  std::shared_ptr<std::counting_semaphore<>> room;
};

Pacer& ThePacer() {
  static Pacer* pacer = new Pacer;
  return *pacer;
}

void Keep(Site& site);

// Releases whoever may go now and tells the timekeeper when to look again. With the site's lock
// held; takes the pacer's lock after it, never before.
void Settle(Site& site, PaceTime now) {
  for (const auto& [call, decision] : PaceRelease(site.pace, now)) {
    auto* waiter = static_cast<Waiter*>(call->owner);
    waiter->decision = decision;
    waiter->released = true;
    waiter->ready.notify_one();
  }
  const bool slowed = PaceSlowed(site.pace);
  if (slowed != site.slowed) {
    site.slowed = slowed;
    slowedSites.fetch_add(slowed ? 1 : -1, std::memory_order_relaxed);
  }
  const bool banned = site.pace.mode == PaceMode::Banned;
  if (banned != site.banned) {
    site.banned = banned;
    bannedSites.fetch_add(banned ? 1 : -1, std::memory_order_relaxed);
  }
  const PaceTime wake = PaceNextWake(site.pace, now);
  Pacer& pacer = ThePacer();
  std::lock_guard<std::mutex> lock(pacer.mutex);
  if (wake < site.wakeAt) pacer.changed.notify_one();
  site.wakeAt = wake;
  if (wake != PaceTime::max() && !pacer.timekeeping) {
    pacer.timekeeping = true;
    std::thread([] {
      Pacer& p = ThePacer();
      std::unique_lock<std::mutex> lock(p.mutex);
      for (;;) {
        const PaceTime now = PaceClock::now();
        std::vector<Site*> due;
        PaceTime next = PaceTime::max();
        for (auto& [key, s] : p.sites) {
          if (s->wakeAt <= now) {
            due.push_back(s.get());
          } else {
            next = std::min(next, s->wakeAt);
          }
        }
        if (due.empty()) {
          if (next == PaceTime::max()) {
            p.changed.wait(lock);
          } else {
            p.changed.wait_until(lock, next);
          }
          continue;
        }
        lock.unlock();
        for (Site* s : due)
          Keep(*s);
        lock.lock();
      }
    }).detach();
  }
}

// The timekeeper's look at a site whose wake time has come.
void Keep(Site& site) {
  std::lock_guard<std::mutex> lock(site.mutex);
  const PaceTime now = PaceClock::now();
  {
    // Looked at now: a wake time that has passed is spent, whatever Settle finds next.
    std::lock_guard<std::mutex> pacerLock(ThePacer().mutex);
    site.wakeAt = PaceTime::max();
  }
  Settle(site, now);
  // A wake time that Settle finds already due means no progress can come of looking again at
  // once; look a millisecond later.
  std::lock_guard<std::mutex> pacerLock(ThePacer().mutex);
  if (site.wakeAt <= now) site.wakeAt = now + std::chrono::milliseconds(1);
}

Site& SiteOf(const Text& url) {
  const bool secure = ToLower(TextLeft(url, 8)) == "https://";
  std::string key = secure ? "https://" : "http://";
  key += UrlHost(url);
  key += ':';
  key += std::to_string(UrlPort(url));
  Pacer& pacer = ThePacer();
  std::lock_guard<std::mutex> lock(pacer.mutex);
  std::unique_ptr<Site>& site = pacer.sites[key];
  if (!site) {
    site = std::make_unique<Site>();
    site->pace.settings.wholeBatch = wholeBatch.load();
  }
  return *site;
}

double Jitter() {
  thread_local std::minstd_rand generator(
      static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) ^
                            static_cast<std::size_t>(PaceClock::now().time_since_epoch().count())));
  return std::uniform_real_distribution<double>(0, 1)(generator);
}

// Waits, with the site's lock held in `lock`, for the pace to release the call that `waiter`
// stands for; returns its next step.
PaceDecision WaitForRelease(Site& site, Waiter& waiter, std::unique_lock<std::mutex>& lock,
                            PaceTime now) {
  waiter.released = false;
  Settle(site, now);
  waiter.ready.wait(lock, [&] { return waiter.released; });
  return waiter.decision;
}

// Holds a place in the descriptor room for its scope.
class RoomPlace {
 public:
  RoomPlace() {
    {
      Pacer& pacer = ThePacer();
      std::lock_guard<std::mutex> lock(pacer.mutex);
      room_ = pacer.room;
    }
    if (room_) room_->acquire();
  }
  ~RoomPlace() {
    if (room_) room_->release();
  }
  RoomPlace(const RoomPlace&) = delete;
  RoomPlace& operator=(const RoomPlace&) = delete;

 private:
  std::shared_ptr<std::counting_semaphore<>> room_;
};

// How the answer reads to the pace: judged by the caller where it is a page.
PaceAnswer AnswerOf(FetchVerdict verdict, const FetchOutcome& outcome, const Bytes& body,
                    const PageJudge& judge) {
  if (outcome.cut) return PaceAnswer::Abandoned;
  if (verdict == FetchVerdict::Refused) return PaceAnswer::Refused;
  if (verdict == FetchVerdict::Failed) return PaceAnswer::Failed;
  if (outcome.status == 403) return PaceAnswer::Forbidden;
  return judge ? judge(body) : PaceAnswer::Page;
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

Bytes FetchPaced(const Text& url, RefusalClock& clock, PacedResult* result,
                 const PageJudge& judge) {
  Site& site = SiteOf(url);
  PaceCall& call = clock.call;
  call.address = std::hash<std::string_view>()(url);
  Waiter waiter;
  call.owner = &waiter;
  const PaceDuration budget = std::chrono::milliseconds(GetFetchLimits().refusalBudgetMs);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(site.mutex);
      site.pace.settings.refusalBudget = budget;
      const PaceTime now = PaceClock::now();
      PaceDecision decision = PaceWantStart(site.pace, call, now);
      if (decision.step == PaceStep::Wait) decision = WaitForRelease(site, waiter, lock, now);
      if (decision.step == PaceStep::GiveUp) {
        *result = PacedResult::GaveUp;
        return {};
      }
    }

    FetchOutcome outcome;
    Bytes body;
    {
      const PaceTime went = PaceClock::now();
      const RoomPlace place;
      // The site holds the call from when it had a descriptor: a wait for one is no stall.
      const PaceDuration roomWait = PaceClock::now() - went;
      body = FetchPageCuttable(url, &outcome, [&] {
        std::lock_guard<std::mutex> lock(site.mutex);
        return PaceShouldAbandon(site.pace, call, PaceClock::now() - roomWait);
      });
    }
    bool answeredBefore = false;
    {
      std::lock_guard<std::mutex> lock(site.mutex);
      const PaceTime now = PaceClock::now();
      answeredBefore = site.lastAnswer != PaceTime{} && now - site.lastAnswer < kAnsweredLately;
      if (outcome.answered) site.lastAnswer = now;
    }
    const FetchVerdict verdict = ClassifyFetch(outcome, outcome.noAnswer && answeredBefore);
    const PaceAnswer answer = AnswerOf(verdict, outcome, body, judge);
    const long retryAfterMs = verdict == FetchVerdict::Refused
                                  ? RetryAfterMs(outcome.retryAfter, std::time(nullptr))
                                  : -1;
    const std::uint64_t bodyHash =
        answer == PaceAnswer::NotChapter
            ? std::hash<std::string_view>()(
                  std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
            : 0;
    PaceDecision decision;
    {
      std::unique_lock<std::mutex> lock(site.mutex);
      const PaceTime now = PaceClock::now();
      decision = PaceAnswered(site.pace, call, answer, retryAfterMs, bodyHash, Jitter(), now);
      if (decision.step == PaceStep::Wait) {
        decision = WaitForRelease(site, waiter, lock, now);
      } else {
        Settle(site, now);
      }
    }
    if (call.wasRefused) ++clock.refusals;
    switch (decision.step) {
      case PaceStep::Done:
        *result = answer == PaceAnswer::Failed ? PacedResult::Failed : PacedResult::Page;
        return body;
      case PaceStep::NotAPage:
        *result = PacedResult::NotAPage;
        return body;
      case PaceStep::GiveUp:
        *result = PacedResult::GaveUp;
        return {};
      default:
        std::this_thread::sleep_until(decision.at);
        break;
    }
  }
}

bool AnySiteSlowed() {
  return slowedSites.load(std::memory_order_relaxed) > 0;
}

bool AnySiteBanned() {
  return bannedSites.load(std::memory_order_relaxed) > 0;
}

void ForgetSitePaces() {
  Pacer& pacer = ThePacer();
  std::vector<Site*> sites;
  {
    std::lock_guard<std::mutex> lock(pacer.mutex);
    for (auto& [key, site] : pacer.sites)
      sites.push_back(site.get());
  }
  for (Site* site : sites) {
    std::lock_guard<std::mutex> lock(site->mutex);
    PaceReset(site->pace);
    site->pace.settings.wholeBatch = wholeBatch.load();
    site->lastAnswer = {};
    if (site->slowed) slowedSites.fetch_sub(1, std::memory_order_relaxed);
    if (site->banned) bannedSites.fetch_sub(1, std::memory_order_relaxed);
    site->slowed = false;
    site->banned = false;
    std::lock_guard<std::mutex> pacerLock(pacer.mutex);
    site->wakeAt = PaceTime::max();
  }
}

void SetPacedFetchRoom(long room, int batch) {
  wholeBatch.store(std::max(1, batch));
  Pacer& pacer = ThePacer();
  std::vector<Site*> sites;
  {
    std::lock_guard<std::mutex> lock(pacer.mutex);
    pacer.room = room < 0 ? nullptr
                          : std::make_shared<std::counting_semaphore<>>(
                                static_cast<std::ptrdiff_t>(std::min<long>(room, INT_MAX)));
    for (auto& [key, site] : pacer.sites)
      sites.push_back(site.get());
  }
  for (Site* site : sites) {
    std::lock_guard<std::mutex> lock(site->mutex);
    site->pace.settings.wholeBatch = wholeBatch.load();
  }
}

long ReservePacedFetches(int fetches) {
  const long softLimit = ReserveFetchDescriptors(fetches);
  SetPacedFetchRoom(FetchesWithin(softLimit), fetches);
  return softLimit;
}
