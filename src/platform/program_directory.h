// Where the running program's file is.
//
// Promises: any thread may call `ProgramFileDirectory`; it never throws.
#pragma once

#include <string>

// The directory that holds the running program's file, in UTF-8, without a trailing separator
// (except for a root directory); empty when the platform cannot tell.
std::string ProgramFileDirectory();
