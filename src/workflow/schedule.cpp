#include "workflow/schedule.h"

#include "workflow/app_state.h"

int PostBatch(TaskFunction task, int n, std::int32_t* tasksPosted) {
  TaskPool& pool = appState->taskPool;
  pool.Create(n, kCreateIdleWaitMs, 1);
  int posted = 0;
  for (int k = 1; k <= n; ++k) {
    ++*tasksPosted;
    // A task that could not be posted never runs.
    if (pool.Post(task, *tasksPosted, n)) ++posted;
  }
  pool.SetIdleTimeout(kBatchIdleWaitMs);
  return posted;
}
