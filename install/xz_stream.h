// Reading the .xz stream of a solid archive (install/solid_reader.h): its decoded size from the
// index at its end, and its decoded bytes in order. Portable: the stream is reached through a
// ByteSource, as the zip reader reaches its archive.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "install/zip_reader.h"

namespace onesetup::zip {

// True when the source begins with the .xz stream header's magic bytes
// (compression::kXzMagic).
bool StartsWithXzMagic(ByteSource& source);

// A stream's decoded index; ended with its owner.
class XzIndex {
 public:
  XzIndex() = default;
  ~XzIndex();
  XzIndex(const XzIndex&) = delete;
  XzIndex& operator=(const XzIndex&) = delete;
  lzma_index* index = nullptr;
};

// The stream's index, read through the footer at the very end of the source, as
// ReadXzDecodedSize reads it, with the same errors.
ZipError ReadXzIndex(ByteSource& source, XzIndex& index);

// The stream's decoded size as its index says, read through the footer at the very end of the
// source, before any block is decoded. kStreamIndex when the footer or the index does not parse
// (a stream cut short or followed by other bytes); kTrailingBytes when the indexed stream begins
// after the source's first byte (it follows another).
ZipError ReadXzDecodedSize(ByteSource& source, uint64_t& decodedSize);

// Decodes one .xz stream from the source's first byte, on demand. What install/xz_rule.h does not
// admit is refused (filters, integrity checks, dictionaries); the stream must end exactly at the
// source's end. After a failure every call gives the same error.
class XzDecoder {
 public:
  // `source` must outlive the decoder.
  explicit XzDecoder(ByteSource& source);
  ~XzDecoder();
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  // Fills `out` with up to `capacity` decoded bytes; fewer only at the end of the stream, where
  // `produced` is 0 once everything is delivered.
  ZipError Read(char* out, size_t capacity, size_t& produced);

 private:
  ZipError Decode(char* out, size_t capacity, size_t& produced);

  ByteSource& source_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::unique_ptr<char[]> input_;
  uint64_t inputOffset_ = 0;  // the next source byte to read
  bool ended_ = false;
  ZipError failure_ = ZipError::kOk;
};

// Decoded bytes in order, a run at a time.
class DecodedStream {
 public:
  virtual ~DecodedStream() = default;
  // The next run of decoded bytes, valid until the next call; empty at the end of the stream.
  virtual ZipError Next(std::string_view& run) = 0;
};

// A DecodedStream that decodes on the calling thread, into a buffer of its own.
class XzDecodedStream final : public DecodedStream {
 public:
  static constexpr size_t kRunSize = 64 * 1024;

  explicit XzDecodedStream(ByteSource& source);
  ZipError Next(std::string_view& run) override;

 private:
  XzDecoder decoder_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace onesetup::zip
