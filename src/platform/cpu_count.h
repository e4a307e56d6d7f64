// How many processors this process may run on.
//
// Promises: any thread may call `UsableCpuCount`; it never throws and always returns at least 1.
#pragma once

// The processors in the process's affinity mask (what a container or `taskset` leaves it), which
// may be fewer than the machine has; 1 when the platform will not say.
int UsableCpuCount();
