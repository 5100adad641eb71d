// How the steps of `build` report a failure: returned as a value that carries its message and its
// exit code, and printed once, where the command returns.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pack/manifest.h"
#include "pack/messages.h"

namespace onesetup::build {

struct Failure {
  std::string message;
  int exitCode = 1;        // 2: a value given on the command line was refused (a usage error)
  bool wholeLine = false;  // already a whole line (one with its place in a file), printed as it is
};

// A plain message, printed after the program's name (PrintMessage).
inline Failure Plain(std::string message, int exitCode = 1) { return {std::move(message), exitCode, false}; }
// A message that is already a whole line.
inline Failure Line(std::string line, int exitCode = 1) { return {std::move(line), exitCode, true}; }
// A value of `setting` refused: a usage error when it came from the command line.
inline Failure At(const manifest::Setting& setting, std::string_view message) {
  return Line(manifest::MessageAt(setting, message), setting.origin == manifest::kCommandLineOrigin ? 2 : 1);
}
// The setting names something that cannot be read or used here: a failure wherever it was written.
inline Failure AtUnusable(const manifest::Setting& setting, std::string_view message) {
  return Line(manifest::MessageAt(setting, message));
}

// A failure already explained by what was printed before it (the warnings that --strict counts).
inline Failure Said(int exitCode) { return {std::string(), exitCode, true}; }

// A step that yields nothing: no value, or the reason it stopped.
using Outcome = std::optional<Failure>;

// A step that yields a value or the reason it stopped.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}
  bool Ok() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const Failure& Error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// Prints the failure on the standard error, the one place a failure of `build` is printed.
inline void Print(const Failure& failure) {
  if (failure.wholeLine && failure.message.empty()) return;
  if (!failure.wholeLine) return PrintMessage(failure.message);
  std::fprintf(stderr, "%s\n", failure.message.c_str());
}

}  // namespace onesetup::build
