// Starting threads that nobody joins: the pool's workers and the window's job threads.
//
// Promises: any thread may call `StartDetachedThread` and `MinimumThreadStack`; neither throws. A
// thread started here runs `entry(arg)` exactly once and ends when it returns; the caller keeps no
// handle to it and never waits for it, and it ends with the process if it is still running then.
// On Linux a thread of the default size runs on a stack the platform layer keeps for the next
// thread once this one has ended (a helper thread of its own joins the ended ones first), so a
// batch of hundreds of threads maps and unmaps no stacks after the first batch.
#pragma once

#include <cstddef>

using ThreadEntry = void (*)(void* arg);

// Starts `entry(arg)` on a new thread with a stack of `stackBytes`, or of the platform's default
// size when it is 0. False, with nothing started and `arg` untouched, when the platform refuses.
bool StartDetachedThread(ThreadEntry entry, void* arg, std::size_t stackBytes = 0);

// The smallest stack the platform gives a thread; a smaller request gets this much.
std::size_t MinimumThreadStack();
