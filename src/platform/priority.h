// Scheduling priorities: the process's priority class, and helper threads (pool workers and job
// threads) running below the window's thread.
//
// The window raises the process's priority when it is created (`SetPriorityClassOf` with the high
// class). On Windows that lifts every thread of the process; on Linux the priority (the nice
// value) belongs to each thread, so it lifts the window's thread alone, and only where the
// process may raise a priority (as root, high means nice -10); elsewhere the raise fails and the
// process keeps the priority the shell gave it. Either way every helper thread then steps below
// the window's thread (`RunBelowMainThread`), so the window gets a core at once when its timers
// tick, even while hundreds of workers are runnable. Stepping down needs no privilege.
//
// Promises: any thread may call these functions; they never throw and report failure only through
// their results. `RunBelowMainThread` changes only the calling thread's own priority, never
// another thread's, and never raises it.
#pragma once

#include <optional>

// The Windows priority classes, by their values there.
inline constexpr unsigned kIdlePriorityClass = 0x40;
inline constexpr unsigned kBelowNormalPriorityClass = 0x4000;
inline constexpr unsigned kNormalPriorityClass = 0x20;
inline constexpr unsigned kAboveNormalPriorityClass = 0x8000;
inline constexpr unsigned kHighPriorityClass = 0x80;
inline constexpr unsigned kRealtimePriorityClass = 0x100;

// Puts the process `processId` (the calling one when omitted) into `priorityClass`. On Linux the
// classes map onto nice values (idle 19, below normal 5, normal 0, above normal -5, high -10,
// realtime -20) set on the calling thread, or on the main thread of `processId`. False when the
// class is none of the above, the process does not exist, or the platform refuses.
bool SetPriorityClassOf(std::optional<int> processId, unsigned priorityClass);

// How many nice values the helpers run below the main thread on Linux. Windows has no such scale:
// there a helper runs at the lowest thread priority of its process's class.
inline constexpr int kHelperPrioritySteps = 10;

// Puts the calling thread below the main thread (`kHelperPrioritySteps` nice values, or as far as
// the platform allows), unless it already runs that low. True when the calling thread now runs
// below the main thread; false on the main thread itself and when the platform refuses.
bool RunBelowMainThread();
