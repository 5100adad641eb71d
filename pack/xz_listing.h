// Reading a solid archive's .xz stream back for `inspect`: its blocks' filters and sizes, and the
// stored zip it holds, with the checks the installer makes, through reads of bounded size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "install/solid_reader.h"

namespace onesetup::xz {

struct BlockInfo {
  bool x86 = false;
  uint32_t dictionary = 0;
  uint64_t compressedSize = 0;  // the whole block: header, data, padding and check
  uint64_t uncompressedSize = 0;
};

struct StreamInfo {
  std::string check;  // "CRC64", "CRC32", "SHA-256", "none"
  std::vector<BlockInfo> blocks;
  uint64_t uncompressedSize = 0;
};

// Reads the header, footer and index of `stream` (one .xz stream and nothing after it) and its
// blocks' headers into `info`, through reads of bounded size. Refuses what the installer refuses:
// filters other than LZMA2 with or without the x86 filter ahead, a dictionary over 64 MiB, an index
// that disagrees with the stream's size. False with `error` (one line, no "error:" prefix) on the
// first fault.
bool ReadStreamInfo(zip::ByteSource& stream, StreamInfo& info, std::string& error);

// The data of `stream` decoded in runs as they are asked for, for the installer's solid archive
// reader, checking every block's check and the index against the blocks, that the data is no
// longer than the index's `promised` size and that the stream ends at its last byte. Memory holds
// a run of the input and one of the output, whatever the stream's size or its claims.
class StreamData final : public zip::DecodedStream {
 public:
  // `stream` must outlive the reader.
  StreamData(zip::ByteSource& stream, uint64_t promised);
  ~StreamData() override;
  StreamData(const StreamData&) = delete;
  StreamData& operator=(const StreamData&) = delete;

  // The next run; kStreamCorrupt, with Error(), on a fault and at every call after it.
  zip::ZipError Next(std::string_view& run) override;
  // Decodes the rest of the stream, dropping it: false with Error() when it does not decode.
  bool Finish();
  // Why the stream does not decode (one line, no "error:" prefix); empty while it does.
  const std::string& Error() const { return error_; }

 private:
  struct Decoder;
  bool Start();
  bool DecodeRun(std::string_view& run);
  bool Fail(std::string reason);

  zip::ByteSource& stream_;
  uint64_t promised_;
  std::unique_ptr<Decoder> decoder_;
  std::string input_, output_;
  uint64_t fed_ = 0;     // bytes of the stream handed to the decoder
  uint64_t decoded_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::string error_;
};

}  // namespace onesetup::xz
