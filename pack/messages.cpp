#include "pack/messages.h"

#include <cstdio>

namespace onesetup {

std::string MessageLine(std::string_view text) {
  std::string line(kMessagePrefix);
  line += text;
  return line;
}

// One write for the whole line, so that lines of messages printed at once stay whole.
void PrintMessage(std::string_view text) {
  std::string line = MessageLine(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace onesetup
