// The order of a solid archive's entries: similar files next to each other, so that one
// compressor over all of them finds their likenesses, and the x86 machine code in one run at the
// end, so that the branch filter covers that run alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/payload.h"

namespace onesetup::solid {

// How many of a file's first bytes tell whether it is x86 machine code.
constexpr size_t kCodeHeadSize = 4096;

// Whether a file starting with `head` is x86 machine code: a PE image or an ELF file for i386 or
// x86-64. Their calls and jumps are what the x86 branch filter makes alike.
bool IsX86Code(std::string_view head);

// The kind of a file for the order: the lower-cased extension of its last level (code page 936
// bytes; only ASCII letters are folded, never a second byte of a two-byte character), or empty.
std::string KindOf(std::string_view name);

struct OrderedEntry {
  const payload::Entry* entry = nullptr;
  bool x86 = false;
};

// The payload's entries in the solid order: every folder first (sorted by name, so a folder comes
// before its contents), then the files that are not x86 code, then those that are, each group by
// kind and then by name. Reads the first bytes of every file; nothing with `error` when one cannot
// be read.
std::optional<std::vector<OrderedEntry>> SolidOrder(const std::vector<payload::Entry>& entries, std::string& error);

}  // namespace onesetup::solid
