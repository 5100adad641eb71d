// Where the program path of a command line ends when the line gives no application name, as
// CreateProcess finds it. Written once for both kinds of text: the installed program's command
// line in code page 936, the browser command of the registry in UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace onesetup {

// True when the last name of `path` has an extension. "." is never the second byte of a
// code-page-936 character, so the search for it holds on those texts too.
template <typename Char>
bool HasExtension(std::basic_string_view<Char> path) {
  const Char separators[] = {Char('\\'), Char('/'), Char(0)};
  size_t slash = path.find_last_of(separators);
  size_t dot = path.rfind(Char('.'));
  return dot != path.npos && (slash == path.npos || dot > slash);
}

// The existing file that `path` names as a program: the path itself (`isFile`), or, when it has no
// extension, the path with ".exe" added, as Windows adds it; empty when neither is a file.
template <typename Char, typename IsFile>
std::basic_string<Char> ProgramFile(std::basic_string_view<Char> path, IsFile isFile) {
  std::basic_string<Char> file(path);
  if (isFile(file)) return file;
  if (HasExtension(path)) return {};
  for (char c : std::string_view(".exe")) file += Char(c);
  return isFile(file) ? file : std::basic_string<Char>();
}

template <typename Char>
struct ProgramSplit {
  size_t end = 0;                // where the program path ends in the line
  std::basic_string<Char> file;  // the file it names; empty when no prefix names one
};

// The program path of an unquoted command line: the shortest prefix ending before a blank at or
// after `from` that names a program; the whole line when none does. Blanks before `from` never end
// it (a folder with blanks put in front of the line).
template <typename Char, typename IsFile>
ProgramSplit<Char> SplitAtProgram(std::basic_string_view<Char> line, size_t from, IsFile isFile) {
  for (size_t blank = line.find(Char(' '), from); blank != line.npos; blank = line.find(Char(' '), blank + 1)) {
    std::basic_string<Char> file = ProgramFile(line.substr(0, blank), isFile);
    if (!file.empty()) return {blank, std::move(file)};
  }
  return {line.size(), ProgramFile(line, isFile)};
}

// True when `file` ends in ".exe" in any case: a program that both CreateProcess and the shell's
// "open" run, where the shell would open a file of another kind with whatever it is registered to.
template <typename Char>
bool IsExeFile(std::basic_string_view<Char> file) {
  if (file.size() < 4) return false;
  std::basic_string_view<Char> end = file.substr(file.size() - 4);
  const char expected[] = ".exe";
  for (size_t i = 0; i < 4; ++i) {
    Char c = end[i];
    if (c >= Char('A') && c <= Char('Z')) c = Char(c - Char('A') + Char('a'));
    if (c != Char(expected[i])) return false;
  }
  return true;
}

}  // namespace onesetup
