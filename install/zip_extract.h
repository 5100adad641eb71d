// Decoding one zip entry's data into a sink, with every check that makes a damaged or hostile
// entry fail instead of leaving a wrong file behind. Portable: the sink is a file on Windows, a
// file on the host or a buffer in a test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "install/zip_reader.h"

namespace onesetup::zip {

// Receives an entry's decoded bytes in pieces of at most kPieceSize bytes.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual bool Write(const char* data, size_t size) = 0;
};

inline constexpr size_t kPieceSize = 16384;

// Copies (stored) or inflates (deflated, raw stream) the entry's data into the sink. Fails when
// the deflate stream is broken, ends early or leaves input unused, when the output exceeds or
// falls short of the declared size, when the CRC-32 differs, or when the sink refuses a piece.
// What was written before a failure stays in the sink.
ZipError ExtractEntryData(ByteSource& source, const ZipEntry& entry, EntrySink& sink);

}  // namespace onesetup::zip
