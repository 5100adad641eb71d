// The C++ library's error paths in the installer: a string or vector asked to grow past its limit,
// an index out of range and the like. The installer throws nothing and catches nothing, so each of
// these can only end the program; here it ends through FatalError, with the library's own words,
// instead of an exception that nothing catches.
//
// Defining them here also keeps the library's exception objects, its verbose terminate handler and
// the symbol demangler and printf behind it out of the installer: about a fifth of its size.
// Linked into the installer alone; tests and tools keep the library's own definitions.
#include <bits/functexcept.h>

#include "core/lifecycle.h"

namespace {

[[noreturn]] void EndWith(const char* what) { onesetup::FatalError(0, what ? what : "C++ library error"); }

}  // namespace

namespace std {

void __throw_bad_exception() { EndWith("bad_exception"); }
void __throw_bad_alloc() { EndWith("bad_alloc"); }
void __throw_bad_array_new_length() { EndWith("bad_array_new_length"); }
void __throw_bad_cast() { EndWith("bad_cast"); }
void __throw_bad_typeid() { EndWith("bad_typeid"); }
void __throw_logic_error(const char* what) { EndWith(what); }
void __throw_domain_error(const char* what) { EndWith(what); }
void __throw_invalid_argument(const char* what) { EndWith(what); }
void __throw_length_error(const char* what) { EndWith(what); }
void __throw_out_of_range(const char* what) { EndWith(what); }
void __throw_out_of_range_fmt(const char* format, ...) { EndWith(format); }
void __throw_runtime_error(const char* what) { EndWith(what); }
void __throw_range_error(const char* what) { EndWith(what); }
void __throw_overflow_error(const char* what) { EndWith(what); }
void __throw_underflow_error(const char* what) { EndWith(what); }

}  // namespace std

namespace __gnu_cxx {

// What std::terminate calls: nothing in the installer reaches it, but the library refers to it.
void __verbose_terminate_handler() { EndWith("terminate"); }

}  // namespace __gnu_cxx
