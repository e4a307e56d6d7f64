// Scheduling priority of the helper threads (pool workers and job threads). The window's thread
// must get a core at once when its timers tick, even while hundreds of workers are runnable, so
// every helper thread runs a few steps below the process's main thread. The process itself keeps
// whatever priority the shell gave it; only the helpers step down, which needs no privilege.
//
// Promises: any thread may call `RunBelowMainThread`; it changes only the calling thread's own
// priority, never another thread's, never the main thread's, and never raises a priority. It
// never throws and reports failure only through its result.
#pragma once

// How many scheduling steps (nice values) the helpers run below the main thread.
inline constexpr int kHelperPrioritySteps = 10;

// Puts the calling thread `kHelperPrioritySteps` below the main thread, or as far below as the
// platform allows, unless it already runs that low. True when the calling thread now runs below
// the main thread; false on the main thread itself and when the platform refuses.
bool RunBelowMainThread();
