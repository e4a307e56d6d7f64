// Counts the descriptors this process asked for and was refused because it had reached its limit
// of open files (EMFILE) or the system its own (ENFILE): sockets, socket pairs, pipes and event
// descriptors. The calls are made by this file's definitions of socket, socketpair, pipe, pipe2
// and eventfd, which pass on to the C library's and stand in for them in every loaded library
// once the program exports its symbols (CMake's ENABLE_EXPORTS).
//
// Promises: DescriptorRefusals may be called from any thread at any time.
#pragma once

// Refusals since the process started.
int DescriptorRefusals();
