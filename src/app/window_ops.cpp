// The window operations of workflow/window_ops.h on the Qt widgets of `MainWindow`.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

#include "app/main_window.h"
#include "app/message_box.h"
#include "app/report_model.h"
#include "platform/cpu_count.h"
#include "platform/priority.h"
#include "platform/thread_start.h"
#include "text/codepage.h"
#include "workflow/window_ops.h"

namespace {

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

[[noreturn]] void WaitForProcessEnd() {
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(24));
}

// A call waiting for the main thread. The hand-over runs through our own mutex and condition
// variable, not through Qt's event queue, so that what the caller wrote before the call is
// visibly ordered before the main thread runs it, and the result before the caller reads it
// (also to ThreadSanitizer, which cannot see into Qt's own locks).
struct PendingCall {
  std::function<void()> run;
  std::condition_variable finished;
  // Set by the main thread, under the lock, once `run` has returned; a caller that is still
  // spinning reads it without the lock.
  std::atomic<bool> done{false};
  // The caller sleeps on `finished` and must be woken. Under the lock.
  bool callerAsleep = false;
};

std::mutex callsMutex;
std::deque<PendingCall*> pendingCalls;
// The length of `pendingCalls`, written under the lock, so the main thread can look for a call
// without taking it.
std::atomic<std::size_t> pendingCount{0};
// A wake-up event is posted and its handling has not begun. Under the lock. Calls that arrive
// meanwhile are served by that event's handling, so they post none of their own.
bool wakeUpPosted = false;
// The main thread waits asleep, briefly, for the next call of a handling (`CallReceiver::event`).
// Under the lock. Calls that arrive meanwhile wake it through `callArrived` instead of posting.
bool mainLingering = false;
std::condition_variable callArrived;
// The main thread is inside a handling, serving calls as they come. Under the lock.
bool mainServing = false;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A job that makes one call after another (a list filled row by row) hands each over in
// microseconds when both sides stay awake for the next few: a thread that goes to sleep gives its
// processor up, and on an idle machine waking it again costs more than the call itself, every
// time. Where threads are waiting for a processor, though, a spin only holds one that another
// thread needs, and waking costs little. So both sides spin only while the machine has no more
// runnable threads than processors, as the main thread looks every few milliseconds.
constexpr auto kLoadLookPeriod = std::chrono::milliseconds(5);
std::atomic<bool> processorsFree{false};

// On the main thread, at most once a period.
void LookAtLoad() {
  static const int processors = UsableCpuCount();
  static std::chrono::steady_clock::time_point nextLook;
  const auto now = std::chrono::steady_clock::now();
  if (processors < 2 || now < nextLook) return;
  nextLook = now + kLoadLookPeriod;
  const int runnable = RunnableThreads();
  processorsFree.store(runnable > 0 && runnable <= processors, std::memory_order_relaxed);
}

bool SpinsPay() {
  return processorsFree.load(std::memory_order_relaxed);
}

// Receives the wake-up events that tell the main thread calls are waiting. The events carry
// nothing: the calls themselves travel through `pendingCalls`.
class CallReceiver : public QObject {
 public:
  bool event(QEvent* e) override;
};

CallReceiver* Receiver() {
  // Made on the main thread by the first call from there (the window's creation makes many).
  static CallReceiver* receiver = [] {
    auto* r = new CallReceiver();
    r->moveToThread(QCoreApplication::instance()->thread());
    return r;
  }();
  return receiver;
}

// Under the lock: a wake-up event to post once the lock is let go, or null when one is already
// on its way or the main thread is waiting for calls anyway.
QEvent* WakeUpToPost() {
  if (mainLingering) {
    callArrived.notify_one();
    return nullptr;
  }
  if (wakeUpPosted) return nullptr;
  wakeUpPosted = true;
  return new QEvent(QEvent::User);
}

void Post(QEvent* wakeUp) {
  if (wakeUp != nullptr) QCoreApplication::postEvent(Receiver(), wakeUp);
}

// Runs the oldest waiting call on the main thread, without holding the lock, since a call may open
// a modal loop that serves further calls. False when no call was waiting.
bool RunOldestPendingCall() {
  PendingCall* call;
  {
    std::lock_guard lock(callsMutex);
    if (pendingCalls.empty()) return false;
    call = pendingCalls.front();
    pendingCalls.pop_front();
    pendingCount.store(pendingCalls.size(), std::memory_order_relaxed);
  }
  call->run();
  std::lock_guard lock(callsMutex);
  // Read before `done` is set: a caller that is not asleep may leave, and destroy the call, as
  // soon as it sees `done`. A caller asleep cannot leave before it has the lock again.
  const bool wake = call->callerAsleep;
  call->done.store(true, std::memory_order_release);
  if (wake) call->finished.notify_one();
  return true;
}

// One wake-up serves every call waiting when it is handled and, while processors are free, the
// calls that follow within microseconds (a job adding rows one at a time, workers finishing
// together): each of those is spared a pass of the event loop and a wake-up of the main thread.
// A budget bounds one handling, and what is left then gets a wake-up of its own, so a steady
// stream of calls never keeps the event loop from its timers and input for long.
constexpr auto kCallBudget = std::chrono::microseconds(2000);
constexpr auto kNextCallWait = std::chrono::microseconds(50);
constexpr auto kNextCallSpin = std::chrono::microseconds(15);

bool CallReceiver::event(QEvent* e) {
  bool isWakeUp;
  {
    // The event was made under the lock, so taking it here orders that before reading it. Calls
    // from here on post a wake-up again, so that a call which opens a modal loop still lets later
    // calls reach that loop.
    std::lock_guard lock(callsMutex);
    isWakeUp = e->type() == QEvent::User;
    if (isWakeUp) {
      wakeUpPosted = false;
      mainServing = true;
    }
  }
  if (!isWakeUp) return QObject::event(e);
  LookAtLoad();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastServed = start;
  bool served = false;
  for (;;) {
    if (RunOldestPendingCall()) {
      served = true;
      lastServed = Clock::now();
      if (lastServed - start >= kCallBudget) break;
      continue;
    }
    if (!served) break;
    // With every processor taken, the next call gets a wake-up of its own, like any other event.
    if (!SpinsPay()) break;
    const Clock::time_point spinEnd = lastServed + kNextCallSpin;
    while (pendingCount.load(std::memory_order_relaxed) == 0 && Clock::now() < spinEnd)
      CpuRelax();
    if (pendingCount.load(std::memory_order_relaxed) > 0) continue;
    // Then asleep for a little longer; a call wakes it directly.
    std::unique_lock lock(callsMutex);
    mainLingering = true;
    const bool arrived = callArrived.wait_until(lock, lastServed + kNextCallWait,
                                                [] { return !pendingCalls.empty(); });
    mainLingering = false;
    if (!arrived) break;
  }
  QEvent* wakeUp = nullptr;
  {
    std::lock_guard lock(callsMutex);
    mainServing = false;
    if (!pendingCalls.empty()) wakeUp = WakeUpToPost();
  }
  Post(wakeUp);
  return true;
}

// How long a caller whose call the main thread is about to serve waits awake for the answer
// before it goes to sleep; a call takes the main thread a few microseconds.
constexpr auto kAnswerSpin = std::chrono::microseconds(30);

void WaitForAnswer(PendingCall& call, bool spin) {
  if (spin) {
    const auto spinEnd = std::chrono::steady_clock::now() + kAnswerSpin;
    while (!call.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinEnd)
      CpuRelax();
    if (call.done.load(std::memory_order_acquire)) return;
  }
  std::unique_lock lock(callsMutex);
  call.callerAsleep = true;
  call.finished.wait(lock, [&call] { return call.done.load(std::memory_order_acquire); });
}

// Runs `action` on the main thread and gives back its result: at once on the main thread,
// otherwise queued for the main thread's event loop (or its pump, or a modal loop) while the
// caller waits. Without an application nothing runs and the result is empty.
template <typename Action>
auto RunOnMainThread(Action action) -> std::invoke_result_t<Action&> {
  using Result = std::invoke_result_t<Action&>;
  if (OnMainThread()) {
    Receiver();
    return action();
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else {
      return Result{};
    }
  }
  // The widgets are going away with the process: never touch them again.
  if (WindowIsClosing()) WaitForProcessEnd();
  PendingCall call;
  std::conditional_t<std::is_void_v<Result>, int, Result> result{};
  if constexpr (std::is_void_v<Result>) {
    call.run = [&action] { action(); };
  } else {
    call.run = [&result, &action] { result = action(); };
  }
  QEvent* wakeUp;
  bool servedSoon;
  {
    std::lock_guard lock(callsMutex);
    pendingCalls.push_back(&call);
    pendingCount.store(pendingCalls.size(), std::memory_order_relaxed);
    // The main thread is serving calls, and this one is next: the answer is microseconds away.
    servedSoon = (mainServing || mainLingering) && pendingCalls.size() == 1;
    wakeUp = WakeUpToPost();
  }
  Post(wakeUp);
  WaitForAnswer(call, servedSoon && SpinsPay());
  if constexpr (!std::is_void_v<Result>) return result;
}

template <typename W>
W* Find(Control control) {
  MainWindow* window = CurrentMainWindow();
  if (window == nullptr) return nullptr;
  return qobject_cast<W*>(window->ControlObject(control));
}

ReportModel* FindList(Control control) {
  MainWindow* window = CurrentMainWindow();
  return window == nullptr ? nullptr : window->ListModel(control);
}

// A read of a list's stored rows: on the main thread at once, from any other thread under the
// list's own lock, without waiting for the main thread (app/report_model.h). Without an
// application or a window the result is empty.
template <typename Read>
auto ReadList(Control list, Read read) -> std::invoke_result_t<Read&, const ReportModel&> {
  using Result = std::invoke_result_t<Read&, const ReportModel&>;
  if (OnMainThread()) {
    const ReportModel* model = FindList(list);
    return model == nullptr ? Result{} : read(*model);
  }
  if (QCoreApplication::instance() == nullptr) return Result{};
  // The widgets are going away with the process: never touch them again.
  if (WindowIsClosing()) WaitForProcessEnd();
  const ReportModel* model = FindList(list);
  return model == nullptr ? Result{} : model->ReadStored(read);
}

QString ToQt(const Text& text) {
  const std::u16string units = GbkToUtf16(text);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

Text FromQt(const QString& text) {
  return Utf16ToGbk(text.toStdU16String());
}

int ProgressMaximum(const QProgressBar* bar) {
  return bar->property("maximumValue").toInt();
}

}  // namespace

void SetDisabled(Control control, int disabled) {
  RunOnMainThread([=] {
    auto* widget = Find<QWidget>(control);
    if (widget == nullptr) return;
    // Qt would hand the focus of a control being disabled to the next one in the tab order: for a
    // button that is an edit box, its text all selected, and the user's next keystroke would
    // replace it. The focus is let go instead.
    if (disabled != 0 && widget->window()->focusWidget() == widget) widget->clearFocus();
    widget->setEnabled(disabled == 0);
  });
}

void SetCaption(Control control, const Text& text) {
  RunOnMainThread([=] {
    QObject* target = Find<QObject>(control);
    const QString caption = ToQt(text);
    if (auto* label = qobject_cast<QLabel*>(target)) {
      label->setText(caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
      group->setTitle(caption);
    } else if (auto* button = qobject_cast<QPushButton*>(target)) {
      button->setText(caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
      edit->setText(caption);
    } else if (control == Control::MainWindow && target != nullptr) {
      static_cast<QWidget*>(target)->setWindowTitle(caption);
    }
  });
}

Text GetEditText(Control edit) {
  return RunOnMainThread([=] {
    const auto* box = Find<QLineEdit>(edit);
    return box == nullptr ? Text() : FromQt(box->text());
  });
}

// Like the platform's progress bars, a position outside the range is held at its nearer end.
void SetProgressPosition(Control bar, int position) {
  RunOnMainThread([=] {
    auto* progress = Find<QProgressBar>(bar);
    if (progress == nullptr) return;
    const int maximum = ProgressMaximum(progress);
    progress->setValue(std::clamp(position, 0, std::max(maximum, 0)));
  });
}

int GetProgressPosition(Control bar) {
  return RunOnMainThread([=] {
    const auto* progress = Find<QProgressBar>(bar);
    return progress == nullptr ? 0 : progress->value();
  });
}

// A range of 0 to 0 would turn Qt's bar into a busy indicator; it shows as an empty bar instead,
// while `GetProgressMaximum` still reads the maximum that was set.
void SetProgressMaximum(Control bar, int maximum) {
  RunOnMainThread([=] {
    auto* progress = Find<QProgressBar>(bar);
    if (progress == nullptr) return;
    const int position = progress->value();
    progress->setProperty("maximumValue", maximum);
    progress->setRange(0, std::max(maximum, 1));
    progress->setValue(std::clamp(position, 0, std::max(maximum, 0)));
  });
}

int GetProgressMaximum(Control bar) {
  return RunOnMainThread([=] {
    const auto* progress = Find<QProgressBar>(bar);
    return progress == nullptr ? 0 : ProgressMaximum(progress);
  });
}

void SetTimerPeriod(Control timer, int periodMs) {
  RunOnMainThread([=] {
    auto* clock = Find<QTimer>(timer);
    if (clock == nullptr) return;
    if (periodMs <= 0) {
      clock->stop();
    } else {
      clock->start(periodMs);
    }
  });
}

void ListDeleteAll(Control list) {
  RunOnMainThread([=] {
    if (auto* model = FindList(list)) model->DeleteAll();
  });
}

void ListInsertRow(Control list, int row, const Text& column0) {
  RunOnMainThread([=] {
    if (auto* model = FindList(list)) model->InsertRow(row, column0);
  });
}

void ListSetCellText(Control list, int row, int column, const Text& text) {
  RunOnMainThread([&] {
    if (auto* model = FindList(list)) model->SetCellText(row, column, text);
  });
}

Text ListGetCellText(Control list, int row, int column) {
  return ReadList(list, [=](const ReportModel& model) { return model.CellText(row, column); });
}

int ListRowCount(Control list) {
  return ReadList(list, [](const ReportModel& model) { return model.RowCount(); });
}

int ListGetTick(Control list, int row) {
  return ReadList(list, [=](const ReportModel& model) { return model.Tick(row); });
}

void ListSetTick(Control list, int row, int tick) {
  RunOnMainThread([=] {
    if (auto* model = FindList(list)) model->SetTick(row, tick);
  });
}

void ListEnsureVisible(Control list, int row) {
  RunOnMainThread([=] {
    MainWindow* window = CurrentMainWindow();
    if (window == nullptr) return;
    ReportModel* model = window->ListModel(list);
    if (model != nullptr) model->EnsureVisible(row, window->ListView(list));
  });
}

void SetToolTip(Control control, const Text& text) {
  RunOnMainThread([=] {
    if (auto* widget = Find<QWidget>(control)) widget->setToolTip(ToQt(text));
  });
}

void ShowMessageBox(const Text& text, int iconFlag, const Text& title) {
  RunOnMainThread([&] {
    const QMessageBox::Icon icon =
        (iconFlag & 0xF0) == kIconError ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, ToQt(title), ToQt(text), QMessageBox::Ok, CurrentMainWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    PrepareMessageBox(box);
    const FocusReturn focusReturn;
    box.exec();
  });
}

void PopupMenu(Control menu) {
  RunOnMainThread([=] {
    if (auto* popup = Find<QMenu>(menu)) popup->exec(QCursor::pos());
  });
}

void ProcessPendingEvents() {
  if (OnMainThread()) QCoreApplication::processEvents();
}

void StartJobThread(void (*job)()) {
  if (job == nullptr) return;
  // A job thread that cannot start leaves no job to enable the buttons its click disabled; that
  // is all that happens.
  StartDetachedThread(
      [](void* arg) {
        // Below the window's thread, like the pool's workers, so the window never waits behind a
        // job.
        RunBelowMainThread();
        reinterpret_cast<void (*)()>(arg)();
      },
      reinterpret_cast<void*>(job));
}
