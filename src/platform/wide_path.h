// UTF-8 paths to and from the UTF-16 that the Windows file functions take. Windows only, used
// inside this folder.
#pragma once

#include <string>

std::wstring ToWidePath(const std::string& utf8);
std::string FromWidePath(const std::wstring& wide);
