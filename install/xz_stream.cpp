#include "install/xz_stream.h"

#include <algorithm>
#include <vector>

#include "formats/compression_methods.h"
#include "install/xz_rule.h"

namespace onesetup::zip {
namespace {

// The stream is read in pieces of this size.
constexpr size_t kInputSize = 64 * 1024;
// An honest index holds a record of a few bytes per block; a larger one is refused before it is
// read, and what its decoding may allocate is bounded.
constexpr uint64_t kMaxIndexSize = 1024 * 1024;
constexpr uint64_t kIndexMemoryLimit = 16ull << 20;

ZipError FromLzma(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR: return ZipError::kNoMemory;
    case LZMA_MEMLIMIT_ERROR: return ZipError::kStreamTooLarge;
    case LZMA_UNSUPPORTED_CHECK: return ZipError::kUnsupportedCheck;
    case LZMA_BUF_ERROR:  // all input used, and the stream has not ended
      return ZipError::kStreamTruncated;
    default: return ZipError::kStreamCorrupt;
  }
}

}  // namespace

bool StartsWithXzMagic(ByteSource& source) {
  char head[compression::kXzMagic.size()];
  return source.ReadAt(0, head, sizeof head) && std::string_view(head, sizeof head) == compression::kXzMagic;
}

XzIndex::~XzIndex() { lzma_index_end(index, nullptr); }

ZipError ReadXzIndex(ByteSource& source, XzIndex& owner) {
  uint64_t size = source.Size();
  if (size < 2 * LZMA_STREAM_HEADER_SIZE) return ZipError::kStreamIndex;
  uint8_t footer[LZMA_STREAM_HEADER_SIZE];
  if (!source.ReadAt(size - sizeof footer, footer, sizeof footer)) return ZipError::kReadFailed;
  lzma_stream_flags flags;
  if (lzma_stream_footer_decode(&flags, footer) != LZMA_OK) return ZipError::kStreamIndex;
  uint64_t indexSize = flags.backward_size;
  if (indexSize > kMaxIndexSize || indexSize > size - 2 * LZMA_STREAM_HEADER_SIZE) return ZipError::kStreamIndex;
  std::vector<uint8_t> bytes(static_cast<size_t>(indexSize));
  if (!source.ReadAt(size - sizeof footer - indexSize, bytes.data(), bytes.size())) return ZipError::kReadFailed;
  uint64_t memoryLimit = kIndexMemoryLimit;
  size_t used = 0;
  if (lzma_index_buffer_decode(&owner.index, &memoryLimit, nullptr, bytes.data(), &used, bytes.size()) != LZMA_OK ||
      used != bytes.size())
    return ZipError::kStreamIndex;
  // The index counts the stream's blocks: the stream it describes begins where the source begins.
  uint64_t streamSize = lzma_index_stream_size(owner.index);
  if (streamSize > size) return ZipError::kStreamIndex;
  if (streamSize < size) return ZipError::kTrailingBytes;
  return ZipError::kOk;
}

ZipError ReadXzDecodedSize(ByteSource& source, uint64_t& decodedSize) {
  decodedSize = 0;
  XzIndex owner;
  if (ZipError read = ReadXzIndex(source, owner); read != ZipError::kOk) return read;
  decodedSize = lzma_index_uncompressed_size(owner.index);
  return ZipError::kOk;
}

XzDecoder::XzDecoder(ByteSource& source) : source_(source) {}

XzDecoder::~XzDecoder() { lzma_end(&stream_); }

ZipError XzDecoder::Read(char* out, size_t capacity, size_t& produced) {
  produced = 0;
  if (failure_ == ZipError::kOk && !ended_) failure_ = Decode(out, capacity, produced);
  if (failure_ != ZipError::kOk) produced = 0;
  return failure_;
}

// One stream, not concatenated: the decoder stops at the stream's end, and whatever input is
// left then is refused. The stream is judged by the rule before its first byte is decoded; one
// whose index does not read is left to the decoder, which says where it fails (the installer reads
// the index first and refuses such a stream before it decodes).
ZipError XzDecoder::Decode(char* out, size_t capacity, size_t& produced) {
  if (!input_) {
    XzIndex index;
    if (ReadXzIndex(source_, index) == ZipError::kOk)
      if (ZipError judged = JudgeXzStream(source_, index); judged != ZipError::kOk) return judged;
    lzma_ret started = lzma_stream_decoder(&stream_, kXzMemoryLimit, LZMA_TELL_UNSUPPORTED_CHECK);
    if (started != LZMA_OK) return FromLzma(started);
    input_.reset(new char[kInputSize]);
  }
  uint64_t size = source_.Size();
  stream_.next_out = reinterpret_cast<uint8_t*>(out);
  stream_.avail_out = capacity;
  while (stream_.avail_out > 0) {
    if (stream_.avail_in == 0 && inputOffset_ < size) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(kInputSize, size - inputOffset_));
      if (!source_.ReadAt(inputOffset_, input_.get(), piece)) return ZipError::kReadFailed;
      inputOffset_ += piece;
      stream_.next_in = reinterpret_cast<const uint8_t*>(input_.get());
      stream_.avail_in = piece;
    }
    lzma_ret result = lzma_code(&stream_, inputOffset_ == size ? LZMA_FINISH : LZMA_RUN);
    if (result == LZMA_STREAM_END) {
      ended_ = true;
      if (stream_.avail_in != 0 || inputOffset_ != size) return ZipError::kTrailingBytes;
      break;
    }
    if (result != LZMA_OK) return FromLzma(result);
  }
  produced = capacity - stream_.avail_out;
  return ZipError::kOk;
}

XzDecodedStream::XzDecodedStream(ByteSource& source) : decoder_(source), buffer_(new char[kRunSize]) {}

ZipError XzDecodedStream::Next(std::string_view& run) {
  size_t produced = 0;
  ZipError result = decoder_.Read(buffer_.get(), kRunSize, produced);
  run = std::string_view(buffer_.get(), produced);
  return result;
}

}  // namespace onesetup::zip
