// Running another program with an argument vector (never through a shell) and reading what it prints.
#pragma once

#include <string>
#include <vector>

namespace onesetup::os {

struct ProgramRun {
  bool started = false;  // false: the program could not be started (`output` says why)
  int exitCode = -1;
  std::string output;  // its standard output and standard error, interleaved
};

// Runs `program` (found on the search path) with `arguments` (UTF-8) and waits for it to end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace onesetup::os
