// Writing the book's file next to the program.
//
// Promises: `WriteBookFile` names the file after the book title, converted from GBK to UTF-8 (the
// file system's encoding), and writes it inside `directory` and nowhere else, whatever the title
// holds. The name is made to stand on Windows and on Linux alike (`BookFileStem`): the characters
// either refuses (\ / : * ? " < > |) become their full-width forms (＼ ／ ： ＊ ？ ＂ ＜ ＞ ｜),
// control characters become spaces, spaces at either end and dots at the end are dropped, a name
// longer than a file system takes is cut short between characters, a device name that Windows
// reserves (CON, NUL, COM1 ...) gets "_" after it, and a title that leaves nothing is "未命名".
// The title itself is not changed: the caption and the book's own metadata keep it as it is.
// The file is replaced whole or not at all: the content goes to a temporary file in the same
// directory, which is then renamed over the old one, so a failed export leaves an earlier file
// intact. Any thread may call these functions. A caller may name another extension in place of
// ".txt" (the EPUB book's ".epub"), of at most 5 bytes; the bytes are written as they are, whatever
// they hold.
#pragma once

#include <string>

#include "text/text_ops.h"

// The directory that holds the running program, without a trailing separator; "." when the
// platform cannot tell.
std::string ProgramDirectory();

// The book's file name before its extension, in UTF-8, as the rules above make it from the title;
// never empty.
std::string BookFileStem(const Text& bookTitle);

// The path `WriteBookFile` writes for this title: `directory`, a separator, the stem and
// `extension`.
std::string BookFilePath(const std::string& directory, const Text& bookTitle,
                         const char* extension = ".txt");

// Writes `parts` one after another (GBK bytes, as they are) to the book's file; true when they
// are all on disk. A book is written from its parts, so it is never held twice in memory.
bool WriteBookFile(const std::string& directory, const Text& bookTitle, const TextArray& parts,
                   const char* extension = ".txt");
