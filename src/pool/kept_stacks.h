// Threads on kept stacks. The C library maps a fresh stack of the platform's default size for
// every thread it starts and, once its cache of 40 MB is full, gives it back when the thread ends:
// for the pool's batches of 500 threads that is a mapping, a guard page, the first pages faulted
// in, and on the way out an `madvise` and an `munmap`, each with a TLB shootdown to the other
// cores, per thread and per batch. Stacks handed out here have the same default size and a guard
// page too, but go back to a list when their thread has ended and serve the next thread as they
// are. A thread that has ended is joined by a helper thread of this module, so the stack is
// reused only once nothing runs on it any more. A kept stack keeps resident only the top pages
// its threads touched (64 KB at most; deeper pages are given back when its thread ends), and at
// most 512 stacks are kept.
//
// Promises: any thread may call `StartOnKeptStack`. It never throws. A thread it starts runs
// `entry(arg)` exactly once and is never joined or waited for by the caller; the helper joins it
// once it has ended, and at the process's normal end every thread that has ended by then.
#pragma once

// Starts `entry(arg)` on a new thread with a stack of the platform's default size, taken from the
// kept ones or mapped anew. False, with nothing started, when the platform refuses.
bool StartOnKeptStack(void* (*entry)(void*), void* arg);
