// How one argument is written on a Windows command line, shared by RunProgram and by the tests
// that start programs with command lines of their own.
#pragma once

#include <string>

namespace onesetup::os {

// `argument` as the C runtime's parser gives it back: as it is when it holds no blank or quote,
// else in quotes, with the backslashes before a quote or the closing quote doubled.
std::wstring QuotedArgument(const std::wstring& argument);

}  // namespace onesetup::os
