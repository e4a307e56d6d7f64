// The operating system's converters between code pages and UTF-16, by the code pages' Windows
// numbers. The text library builds its GBK tables from them and sends every other code page
// through them.
//
// Promises: any thread may call these functions, from any number of threads at once (nothing is
// shared between calls); they never throw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The UTF-16 unit of every double-byte code of `codePage`: entry (lead - 0x81) * 256 + trail for
// lead bytes 0x81-0xFE, 0 where the code is undefined or takes more than one unit. Empty when the
// platform does not know the code page.
std::vector<char16_t> DoubleByteCodes(int codePage);

// Appends `in`, decoded from `codePage`, to `out`: a sequence not valid there as U+FFFD. False,
// appending nothing, when the platform does not know the code page.
bool DecodeCodePage(int codePage, std::string_view in, std::u16string& out);

// Appends `in`, encoded into `codePage`, to `out`: a unit without a form there as "?". False,
// appending nothing, when the platform does not know the code page.
bool EncodeCodePage(int codePage, std::u16string_view in, std::string& out);
