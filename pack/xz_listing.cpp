#include "pack/xz_listing.h"

#include <lzma.h>

#include <algorithm>
#include <utility>

#include "install/xz_rule.h"
#include "pack/xz_stream.h"

namespace onesetup::xz {

namespace {

// The stream is read, and its data decoded, in pieces of this size.
constexpr size_t kPiece = size_t{64} << 10;
// The index of a stream holds one record per block: a few MiB admit millions of blocks.
constexpr uint64_t kIndexMemoryLimit = uint64_t{16} << 20;

const uint8_t* Bytes(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

std::string ReasonOf(lzma_ret result) {
  switch (result) {
    case LZMA_FORMAT_ERROR: return "not an .xz stream";
    case LZMA_DATA_ERROR: return "damaged data";
    case LZMA_BUF_ERROR: return "the stream is cut short";
    case LZMA_OPTIONS_ERROR: return "options the decoder does not know";
    case LZMA_UNSUPPORTED_CHECK: return "a check the decoder does not know";
    case LZMA_MEMLIMIT_ERROR: return "it needs more memory than the installer's decoder admits";
    case LZMA_MEM_ERROR: return "out of memory";
    default: return "liblzma error " + std::to_string(static_cast<int>(result));
  }
}

std::string CheckName(lzma_check check) {
  switch (check) {
    case LZMA_CHECK_NONE: return "none";
    case LZMA_CHECK_CRC32: return "CRC32";
    case LZMA_CHECK_CRC64: return "CRC64";
    case LZMA_CHECK_SHA256: return "SHA-256";
    default: return "check " + std::to_string(static_cast<int>(check));
  }
}

struct IndexOwner {
  lzma_index* index = nullptr;
  ~IndexOwner() { lzma_index_end(index, nullptr); }
};

struct FiltersOwner {
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  FiltersOwner() {
    for (lzma_filter& filter : filters) filter = {LZMA_VLI_UNKNOWN, nullptr};
  }
  ~FiltersOwner() { lzma_filters_free(filters, nullptr); }
};

struct CoderOwner {
  lzma_stream z = LZMA_STREAM_INIT;
  ~CoderOwner() { lzma_end(&z); }
};

// The index, from `indexAt` to no further than `footerAt`, in pieces: liblzma's index decoder
// must end exactly at the footer. Gives liblzma's result as its buffer decoder would (a cut
// index is damaged data) and where the index ended.
lzma_ret DecodeIndex(zip::ByteSource& stream, uint64_t indexAt, uint64_t footerAt, IndexOwner& owner,
                     uint64_t& endedAt) {
  CoderOwner decoder;
  lzma_ret result = lzma_index_decoder(&decoder.z, &owner.index, kIndexMemoryLimit);
  std::string piece(kPiece, '\0');
  uint64_t fed = indexAt;
  while (result == LZMA_OK) {
    if (decoder.z.avail_in == 0) {
      if (fed == footerAt) return LZMA_DATA_ERROR;
      size_t length = static_cast<size_t>(std::min<uint64_t>(kPiece, footerAt - fed));
      if (!stream.ReadAt(fed, piece.data(), length)) return LZMA_PROG_ERROR;
      decoder.z.next_in = Bytes(piece);
      decoder.z.avail_in = length;
      fed += length;
    }
    result = lzma_code(&decoder.z, LZMA_RUN);
  }
  endedAt = fed - decoder.z.avail_in;
  return result == LZMA_STREAM_END ? LZMA_OK : result;
}

// The stream's header and footer, and its index, which must end right before the footer and
// account for every byte between the header and itself.
bool ReadIndex(zip::ByteSource& stream, lzma_stream_flags& flags, IndexOwner& owner, std::string& error) {
  lzma_stream_flags footer;
  uint64_t size = stream.Size();
  if (size < 2 * LZMA_STREAM_HEADER_SIZE) {
    error = "the stream is cut short (" + std::to_string(size) + " bytes)";
    return false;
  }
  uint8_t header[LZMA_STREAM_HEADER_SIZE], ending[LZMA_STREAM_HEADER_SIZE];
  uint64_t footerAt = size - LZMA_STREAM_HEADER_SIZE;
  if (!stream.ReadAt(0, header, sizeof header) || !stream.ReadAt(footerAt, ending, sizeof ending)) {
    error = "the stream cannot be read";
    return false;
  }
  if (lzma_ret result = lzma_stream_header_decode(&flags, header); result != LZMA_OK) {
    error = "its stream header: " + ReasonOf(result);
    return false;
  }
  if (lzma_ret result = lzma_stream_footer_decode(&footer, ending); result != LZMA_OK) {
    error = "it does not end with its stream footer (cut short, damaged or followed by other bytes)";
    return false;
  }
  if (lzma_stream_flags_compare(&flags, &footer) != LZMA_OK) {
    error = "its stream header and footer disagree";
    return false;
  }
  if (footer.backward_size > footerAt - LZMA_STREAM_HEADER_SIZE) {
    error = "its footer places the index outside the stream";
    return false;
  }
  uint64_t indexAt = footerAt - footer.backward_size, endedAt = 0;
  lzma_ret result = DecodeIndex(stream, indexAt, footerAt, owner, endedAt);
  if (result == LZMA_PROG_ERROR) {
    error = "the stream cannot be read";
    return false;
  }
  if (result != LZMA_OK || endedAt != footerAt || lzma_index_stream_flags(owner.index, &footer) != LZMA_OK ||
      lzma_index_file_size(owner.index) != size) {
    error = "its index: " + (result != LZMA_OK ? ReasonOf(result) : "it disagrees with the stream's size");
    return false;
  }
  return true;
}

// One block's header: the filters (x86 or none, then LZMA2) and the dictionary.
bool ReadBlock(zip::ByteSource& stream, const lzma_index_iter& at, lzma_check check, size_t number, BlockInfo& info,
               std::string& error) {
  std::string which = "block " + std::to_string(number);
  uint64_t offset = at.block.compressed_file_offset;
  FiltersOwner owned;
  lzma_block block{};
  block.version = 1;
  block.check = check;
  block.filters = owned.filters;
  uint8_t bytes[LZMA_BLOCK_HEADER_SIZE_MAX] = {};
  if (offset >= stream.Size() || !stream.ReadAt(offset, bytes, 1) || bytes[0] == 0) {
    error = which + ": no block header where the index places it";
    return false;
  }
  block.header_size = lzma_block_header_size_decode(bytes[0]);
  if (block.header_size > stream.Size() - offset || !stream.ReadAt(offset, bytes, block.header_size)) {
    error = which + ": its header is cut short";
    return false;
  }
  if (lzma_ret result = lzma_block_header_decode(&block, nullptr, bytes); result != LZMA_OK) {
    error = which + ": its header: " + ReasonOf(result);
    return false;
  }
  zip::ZipError judged = zip::JudgeXzFilters(owned.filters);
  if (judged != zip::ZipError::kOk && judged != zip::ZipError::kStreamTooLarge) {
    error = which + ": filters other than LZMA2 after an optional x86 filter, which the installer does not decode";
    return false;
  }
  size_t count = 0;
  while (owned.filters[count].id != LZMA_VLI_UNKNOWN) ++count;
  const auto* lzma2 = static_cast<const lzma_options_lzma*>(owned.filters[count - 1].options);
  // The block header holds only the dictionary's size; lc, lp and pb are in the data.
  info = {count > 1, lzma2->dict_size, at.block.total_size, at.block.uncompressed_size};
  if (judged == zip::ZipError::kStreamTooLarge) {
    error = which + ": its dictionary of " + std::to_string(info.dictionary) + " bytes is larger than the " +
            std::to_string(kLargestDictionary) + " the installer admits";
    return false;
  }
  return true;
}

}  // namespace

bool ReadStreamInfo(zip::ByteSource& stream, StreamInfo& info, std::string& error) {
  info = StreamInfo{};
  lzma_stream_flags flags;
  IndexOwner index;
  if (!ReadIndex(stream, flags, index, error)) return false;
  info.check = CheckName(flags.check);
  if (zip::JudgeXzCheck(flags.check) != zip::ZipError::kOk) {
    error = "its integrity check, " + info.check + ", is one the installer's decoder does not know";
    return false;
  }
  info.uncompressedSize = lzma_index_uncompressed_size(index.index);
  lzma_index_iter at;
  lzma_index_iter_init(&at, index.index);
  while (!lzma_index_iter_next(&at, LZMA_INDEX_ITER_BLOCK)) {
    BlockInfo block;
    if (!ReadBlock(stream, at, flags.check, info.blocks.size() + 1, block, error)) return false;
    info.blocks.push_back(block);
  }
  if (info.blocks.empty()) {
    error = "it holds no block";
    return false;
  }
  return true;
}

struct StreamData::Decoder {
  lzma_stream z = LZMA_STREAM_INIT;
  ~Decoder() { lzma_end(&z); }
};

StreamData::StreamData(zip::ByteSource& stream, uint64_t promised) :
    stream_(stream), promised_(promised), decoder_(new Decoder), input_(kPiece, '\0'), output_(kPiece, '\0') {}

StreamData::~StreamData() = default;

bool StreamData::Fail(std::string reason) {
  error_ = std::move(reason);
  return false;
}

// liblzma's stream decoder with the memory a 64 MiB dictionary needs; never more bytes than the
// index promised. The promise sizes no allocation: a stream of a few bytes can claim any size,
// and only a run of decoded bytes is held at a time.
bool StreamData::Start() {
  lzma_options_lzma largest{};
  largest.dict_size = kLargestDictionary;
  lzma_filter chain[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &largest}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t memoryLimit = lzma_raw_decoder_memusage(chain) + (uint64_t{1} << 20);
  lzma_ret result = lzma_stream_decoder(&decoder_->z, memoryLimit, LZMA_TELL_UNSUPPORTED_CHECK);
  started_ = true;
  return result == LZMA_OK || Fail(ReasonOf(result));
}

// Decodes the next run into the output buffer: empty at the stream's end; false with the reason.
bool StreamData::DecodeRun(std::string_view& run) {
  run = {};
  if (ended_) return true;
  if (!started_ && !Start()) return false;
  lzma_stream& z = decoder_->z;
  uint64_t size = stream_.Size();
  size_t room = static_cast<size_t>(std::min<uint64_t>(kPiece, promised_ + 1 - decoded_));
  z.next_out = reinterpret_cast<uint8_t*>(output_.data());
  z.avail_out = room;
  lzma_ret result = LZMA_OK;
  while (z.avail_out > 0 && result == LZMA_OK) {
    if (z.avail_in == 0 && fed_ < size) {
      size_t length = static_cast<size_t>(std::min<uint64_t>(kPiece, size - fed_));
      if (!stream_.ReadAt(fed_, input_.data(), length)) return Fail("the stream cannot be read");
      z.next_in = Bytes(input_);
      z.avail_in = length;
      fed_ += length;
    }
    result = lzma_code(&z, fed_ == size ? LZMA_FINISH : LZMA_RUN);
  }
  size_t produced = room - z.avail_out;
  decoded_ += produced;
  if (decoded_ > promised_) return Fail("the data is longer than its index says");
  if (result == LZMA_STREAM_END) {
    ended_ = true;
    uint64_t following = size - fed_ + z.avail_in;
    if (following != 0) return Fail(std::to_string(following) + " bytes follow the end of the stream");
  } else if (result != LZMA_OK) {
    return Fail(ReasonOf(result) + " at byte " + std::to_string(z.total_in) + " of the stream");
  }
  run = std::string_view(output_.data(), produced);
  return true;
}

zip::ZipError StreamData::Next(std::string_view& run) {
  run = {};
  if (!error_.empty()) return zip::ZipError::kStreamCorrupt;
  return DecodeRun(run) ? zip::ZipError::kOk : zip::ZipError::kStreamCorrupt;
}

bool StreamData::Finish() {
  std::string_view run;
  while (error_.empty() && !ended_)
    if (!DecodeRun(run)) return false;
  return error_.empty();
}

}  // namespace onesetup::xz
