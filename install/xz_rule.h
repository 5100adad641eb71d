// What the installer's decoder admits of a solid archive's .xz stream: its integrity check, and
// each block's filters and LZMA2 dictionary. One rule for the installer's reader
// (install/xz_stream.*), which judges a stream by it before decoding, and for the builder's
// `inspect` (pack/xz_listing.*), so that neither takes a stream the other refuses. It admits what
// the installer's liblzma decodes as scripts/build-image-libs configures it (the checks CRC32 and
// CRC64, the filter decoders x86 and LZMA2) and refuses the rest itself, with the reason the
// decoder would give, whatever the liblzma that reads it was built with.
#pragma once

#include <lzma.h>

#include <cstdint>

#include "formats/compression_methods.h"
#include "install/zip_reader.h"

namespace onesetup::zip {

// The decoder's memory limit: the largest dictionary and the decoder's own state.
inline constexpr uint64_t kXzMemoryLimit = compression::kLargestXzDictionary + (uint64_t{1} << 20);

// kOk for the checks the installer verifies (none, CRC32, CRC64); kUnsupportedCheck for the rest
// (SHA-256 among them).
ZipError JudgeXzCheck(lzma_check check);

// One block's filter chain as lzma_block_header_decode gives it (ended by LZMA_VLI_UNKNOWN): kOk
// for LZMA2 after any number of x86 filters, with or without a start offset, and a dictionary of
// at most compression::kLargestXzDictionary; kStreamTooLarge for a larger dictionary;
// kStreamCorrupt for any other filter or order.
ZipError JudgeXzFilters(const lzma_filter* filters);

class XzIndex;

// The stream of `source` before it is decoded: its check, and the header of every block that its
// index (read by ReadXzIndex) lists. kStreamCorrupt for a stream header or block header that does
// not parse, as the decoder refuses it.
ZipError JudgeXzStream(ByteSource& source, const XzIndex& index);

}  // namespace onesetup::zip
