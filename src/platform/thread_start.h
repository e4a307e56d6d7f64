// Starting threads that nobody joins: the pool's workers and the window's job threads.
//
// Promises: any thread may call `StartDetachedThread` and `MinimumThreadStack`; neither throws. A
// thread started here runs `entry(arg)` exactly once and ends when it returns; nothing keeps a
// handle to it or waits for it, and it ends with the process if it is still running then.
#pragma once

#include <cstddef>

using ThreadEntry = void (*)(void* arg);

// Starts `entry(arg)` on a new thread with a stack of `stackBytes`, or of the platform's default
// size when it is 0. False, with nothing started and `arg` untouched, when the platform refuses.
bool StartDetachedThread(ThreadEntry entry, void* arg, std::size_t stackBytes = 0);

// The smallest stack the platform gives a thread; a smaller request gets this much.
std::size_t MinimumThreadStack();
