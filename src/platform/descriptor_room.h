// The process's room for open descriptors (files and sockets), as the operating system counts it.
//
// Promises: `RaiseDescriptorRoom` acts on the whole process; call it on one thread at a time,
// before the descriptors it makes room for are opened. It never throws and never lowers a limit.
#pragma once

// What a call of `RaiseDescriptorRoom` left in force.
struct DescriptorRoom {
  bool limited = false;  // false where the platform puts no count on descriptors (Windows sockets)
  long room = 0;         // when limited: the soft limit now in force (LONG_MAX when unlimited)
};

// Raises the soft limit on open descriptors to `wanted` (never above the hard limit, never
// lowering it), then grows the process's descriptor table to what is now allowed, up to `wanted`,
// at once: growing it later, while threads run, holds every thread that opens a descriptor for a
// whole RCU grace period, tens of milliseconds on a virtual machine.
DescriptorRoom RaiseDescriptorRoom(long wanted);
