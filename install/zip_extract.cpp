#include "install/zip_extract.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "formats/compression_methods.h"

namespace onesetup::zip {
namespace {

struct Pieces {
  char input[kPieceSize];
  char output[kPieceSize];
};

// Owns an inflate stream: ended on every path out.
class InflateStream {
 public:
  InflateStream() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ok_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  bool ok() const { return ok_; }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

ZipError CopyStored(ByteSource& source, const ZipEntry& entry, EntrySink& sink, Pieces& pieces, uLong& crc) {
  uint64_t offset = entry.dataOffset;
  uint64_t remaining = entry.compressedSize;
  while (remaining > 0) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(remaining, kPieceSize));
    if (!source.ReadAt(offset, pieces.input, piece)) return ZipError::kReadFailed;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(pieces.input), static_cast<uInt>(piece));
    if (!sink.Write(pieces.input, piece)) return ZipError::kWriteFailed;
    offset += piece;
    remaining -= piece;
  }
  return ZipError::kOk;
}

ZipError Inflate(ByteSource& source, const ZipEntry& entry, EntrySink& sink, Pieces& pieces, uLong& crc) {
  InflateStream inflater;
  if (!inflater.ok()) return ZipError::kCorruptData;
  z_stream& stream = inflater.get();
  uint64_t offset = entry.dataOffset;
  uint64_t remainingInput = entry.compressedSize;
  uint64_t written = 0;
  for (;;) {
    if (stream.avail_in == 0 && remainingInput > 0) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(remainingInput, kPieceSize));
      if (!source.ReadAt(offset, pieces.input, piece)) return ZipError::kReadFailed;
      offset += piece;
      remainingInput -= piece;
      stream.next_in = reinterpret_cast<Bytef*>(pieces.input);
      stream.avail_in = static_cast<uInt>(piece);
    }
    stream.next_out = reinterpret_cast<Bytef*>(pieces.output);
    stream.avail_out = static_cast<uInt>(kPieceSize);
    int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      // Z_BUF_ERROR with all input given means the stream ended before its last block.
      return ZipError::kCorruptData;
    }
    size_t produced = kPieceSize - stream.avail_out;
    // Checked before writing: an entry that inflates past its declared size writes no more.
    if (produced > entry.uncompressedSize - written) return ZipError::kSizeMismatch;
    if (produced > 0) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(pieces.output), static_cast<uInt>(produced));
      if (!sink.Write(pieces.output, produced)) return ZipError::kWriteFailed;
      written += produced;
    }
    if (result == Z_STREAM_END) break;
    if (produced == 0 && stream.avail_in == 0 && remainingInput == 0) return ZipError::kCorruptData;
  }
  // The stream must use exactly the entry's compressed bytes.
  if (stream.avail_in != 0 || remainingInput != 0) return ZipError::kCorruptData;
  if (written != entry.uncompressedSize) return ZipError::kSizeMismatch;
  return ZipError::kOk;
}

using DecodeEntry = ZipError (*)(ByteSource&, const ZipEntry&, EntrySink&, Pieces&, uLong&);

// The decoder of each entry method that a zip archive's entries may have
// (compression::IsZipEntryMethod).
struct EntryDecoder {
  Method method;
  DecodeEntry decode;
};
constexpr EntryDecoder kEntryDecoders[] = {{Method::Stored, CopyStored}, {Method::Deflated, Inflate}};

DecodeEntry DecoderOf(uint16_t method) {
  for (const EntryDecoder& decoder : kEntryDecoders)
    if (static_cast<uint16_t>(decoder.method) == method) return decoder.decode;
  return nullptr;
}

}  // namespace

ZipError ExtractEntryData(ByteSource& source, const ZipEntry& entry, EntrySink& sink) {
  DecodeEntry decode = compression::IsZipEntryMethod(entry.method) ? DecoderOf(entry.method) : nullptr;
  if (!decode) return ZipError::kUnknownMethod;
  if (entry.flags & 0x0041) return ZipError::kEncrypted;
  if (entry.dataOffset > source.Size() || source.Size() - entry.dataOffset < entry.compressedSize)
    return ZipError::kDataOutOfRange;
  if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize) return ZipError::kSizeMismatch;
  auto pieces = std::make_unique<Pieces>();
  uLong crc = crc32(0L, Z_NULL, 0);
  ZipError error = decode(source, entry, sink, *pieces, crc);
  if (error != ZipError::kOk) return error;
  if (static_cast<uint32_t>(crc) != entry.crc32) return ZipError::kCrcMismatch;
  return ZipError::kOk;
}

}  // namespace onesetup::zip
