#include <windows.h>

#include <algorithm>

#include "platform/file_replace.h"
#include "platform/wide_path.h"

bool ReplaceFileWhole(const std::string& path, const std::vector<std::string_view>& pieces) {
  const std::wstring target = ToWidePath(path);
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"." : target.substr(0, slash + 1);
  // Ask about the name before writing anything: a name the file system refuses fails here.
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  if (target.size() - nameStart > 255 || target.size() == nameStart) return false;

  // Makes the temporary file, empty, under a name of its own in the same directory.
  wchar_t temporary[MAX_PATH + 1];
  if (GetTempFileNameW(directory.c_str(), L"nvx", 0, temporary) == 0) return false;
  HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE;
  for (const std::string_view piece : pieces) {
    for (size_t done = 0; ok && done < piece.size();) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(piece.size() - done, 1u << 30));
      DWORD written = 0;
      ok = WriteFile(file, piece.data() + done, chunk, &written, nullptr) != 0 && written > 0;
      done += written;
    }
  }
  if (file != INVALID_HANDLE_VALUE) {
    ok = ok && FlushFileBuffers(file) != 0;
    ok = (CloseHandle(file) != 0) && ok;
  }
  // Unlike the C library's rename, this replaces an existing file; the write-through flag returns
  // only once the move is on disk.
  ok = ok && MoveFileExW(temporary, target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temporary);
  return ok;
}
