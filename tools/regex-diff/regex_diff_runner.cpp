// Runs RegexObject over the cases regex_diff.js sends, one a line: the pattern and the subject as
// hex of their UTF-8, separated by a space. Answers one line per case: "ERR" when Create fails,
// otherwise "OK" followed by the hex of every match's UTF-8 text, each after a space ("-" for an
// empty match). Every run is case-insensitive, multi-line and global, as the system runs them.
#include <cstdio>
#include <iostream>
#include <string>

#include "extract/regex_object.h"
#include "text/codepage.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  std::string out;
  char buffer[3];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", c);
    out += buffer;
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t space = line.find(' ');
    const std::string pattern = FromHex(line.substr(0, space));
    const std::string subject = space == std::string::npos ? "" : FromHex(line.substr(space + 1));
    RegexObject regex;
    if (!regex.Create(Utf8ToAnsi(pattern), Utf8ToAnsi(subject))) {
      std::cout << "ERR\n";
      continue;
    }
    std::cout << "OK";
    for (int i = 1; i <= regex.MatchCount(); ++i)
      std::cout << ' ' << ToHex(GbkToUtf8(regex.MatchText(i)));
    std::cout << '\n';
  }
  return 0;
}
