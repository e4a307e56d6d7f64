// The batch schedule of a collection run and of the re-collect of the empty chapters: the batch
// size, the pool's waits, the pause before each later batch and the periods of the timers, in one
// place, and the one routine that starts a batch on the pool.
//
// Promises: the constants are plain values; `PostBatch` runs on the thread that owns the pool at
// that moment (the collect thread, the main thread in a feed tick, or the re-collect thread).
#pragma once

#include <cstdint>

#include "pool/task_pool.h"

constexpr int kBatchSize = 500;
constexpr int kCreateIdleWaitMs = 10000;  // the workers' idle wait as the pool is created
constexpr int kBatchIdleWaitMs = 100;     // and once the batch is posted
constexpr int kPauseBeforeBatchMs = 1000;
constexpr int kProgressPeriodMs = 50;        // collectProgressTimer, matchProgressTimer
constexpr int kFeedPeriodMs = 200;           // batchFeedTimer, largeRunDoneTimer
constexpr int kSmallRunDonePeriodMs = 100;   // smallRunDoneTimer
constexpr int kRecollectWatchPeriodMs = 50;  // how often the re-collect looks at its batch

// Creates the pool for `n` tasks, posts `task`(number, n) n times, numbering on from
// `*tasksPosted`, and lowers the idle wait. Returns how many were posted.
int PostBatch(TaskFunction task, int n, std::int32_t* tasksPosted);
