// Replacing a file whole.
//
// Promises: any thread may call `ReplaceFileWhole`; it never throws. The new content goes to a
// temporary file in the target's directory, is flushed to disk, and then takes the target's name
// in one step of the file system, so a reader sees the old file or the new one, never a part;
// on any failure the target is left as it was and the temporary file is removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes `pieces`, one after another, to the file `path` (UTF-8), replacing any file of that
// name. The new file gets the usual permissions for a user's document. False when the name is
// longer than the file system takes, or any step of writing or replacing fails.
bool ReplaceFileWhole(const std::string& path, const std::vector<std::string_view>& pieces);
