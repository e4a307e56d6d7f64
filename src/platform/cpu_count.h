// How many processors this process may run on, and how many threads want one right now.
//
// Promises: any thread may call `UsableCpuCount` and `RunnableThreads`; neither throws.
// `UsableCpuCount` always returns at least 1.
#pragma once

// The processors in the process's affinity mask (what a container or `taskset` leaves it), which
// may be fewer than the machine has; 1 when the platform will not say.
int UsableCpuCount();

// The threads of the whole machine that are running or waiting for a processor at this moment,
// the caller included; -1 when the platform will not say (Windows does not, cheaply). A count at
// or below the processors means no thread waits for one.
int RunnableThreads();
