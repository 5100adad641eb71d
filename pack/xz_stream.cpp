// The .xz stream written with liblzma: every block encoded on its own (so that blocks can be
// encoded at the same time), then the stream header, the blocks, the index and the footer put
// together in order.
#include "pack/xz_stream.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pack/zip_writer.h"

namespace onesetup::xz {

namespace {

constexpr size_t kInputStep = size_t{1} << 20;
constexpr size_t kOutputStep = size_t{1} << 20;
constexpr lzma_check kCheck = LZMA_CHECK_CRC64;

std::string ReasonOf(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "over the memory limit";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_DATA_ERROR: return "damaged data";
    case LZMA_BUF_ERROR: return "no progress";
    default: return "error " + std::to_string(static_cast<int>(result));
  }
}

// One block, encoded into bytes of its own: its header, its compressed data, padding and check.
struct EncodedBlock {
  std::string bytes;
  lzma_vli unpaddedSize = 0;
  lzma_vli uncompressedSize = 0;
  bool ok = false;
  std::string error;  // empty when the block was given up because another one failed
};

class BlockEncoder {
 public:
  BlockEncoder(std::string_view data, bool x86, int level) : data_(data), x86_(x86), level_(level) {}

  // `done` counts the bytes of `data` taken; `stop` asks to give up between steps.
  bool Encode(EncodedBlock& out, std::atomic<uint64_t>& done, const std::atomic<bool>& stop) {
    lzma_options_lzma lzma2;
    if (lzma_lzma_preset(&lzma2, static_cast<uint32_t>(level_))) return Fail(out, "unknown preset");
    // The preset's dictionary, never larger than the data needs; lc=3 lp=0 pb=0 suit machine code
    // and the zip's headers a little better than pb=2 (measured: 0.1 % smaller on real programs).
    lzma2.dict_size = std::min(lzma2.dict_size, DictionaryFor(data_.size()));
    lzma2.lc = 3;
    lzma2.lp = 0;
    lzma2.pb = 0;
    lzma_filter filters[3];
    size_t count = 0;
    if (x86_) filters[count++] = {LZMA_FILTER_X86, nullptr};
    filters[count++] = {LZMA_FILTER_LZMA2, &lzma2};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};

    lzma_block block{};
    block.version = 0;
    block.check = kCheck;
    block.filters = filters;
    block.compressed_size = LZMA_VLI_UNKNOWN;
    block.uncompressed_size = LZMA_VLI_UNKNOWN;
    if (lzma_ret result = lzma_block_header_size(&block); result != LZMA_OK) return Fail(out, ReasonOf(result));
    out.bytes.resize(block.header_size);
    if (lzma_ret result = lzma_block_header_encode(&block, reinterpret_cast<uint8_t*>(out.bytes.data()));
        result != LZMA_OK)
      return Fail(out, ReasonOf(result));

    Stream stream;
    if (lzma_ret result = lzma_block_encoder(&stream.z, &block); result != LZMA_OK) return Fail(out, ReasonOf(result));
    size_t taken = 0;
    for (;;) {
      if (stop) return false;  // another block failed: its error is the one to report
      size_t step = std::min(kInputStep, data_.size() - taken);
      stream.z.next_in = reinterpret_cast<const uint8_t*>(data_.data() + taken);
      stream.z.avail_in = step;
      lzma_action action = taken + step == data_.size() ? LZMA_FINISH : LZMA_RUN;
      lzma_ret result;
      do {
        size_t at = out.bytes.size();
        out.bytes.resize(at + kOutputStep);
        stream.z.next_out = reinterpret_cast<uint8_t*>(out.bytes.data() + at);
        stream.z.avail_out = kOutputStep;
        result = lzma_code(&stream.z, action);
        out.bytes.resize(out.bytes.size() - stream.z.avail_out);
      } while (result == LZMA_OK && (stream.z.avail_in > 0 || action == LZMA_FINISH));
      taken += step;
      done += step;
      if (result == LZMA_STREAM_END) break;
      if (result != LZMA_OK) return Fail(out, ReasonOf(result));
    }
    out.unpaddedSize = lzma_block_unpadded_size(&block);
    out.uncompressedSize = block.uncompressed_size;
    out.ok = true;
    return true;
  }

 private:
  struct Stream {
    lzma_stream z = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&z); }
  };
  static bool Fail(EncodedBlock& out, const std::string& reason) {
    out.ok = false;
    out.error = "liblzma: cannot compress the archive: " + reason;
    return false;
  }

  std::string_view data_;
  bool x86_;
  int level_;
};

// The stream's header, index and footer around the encoded blocks.
bool Assemble(std::vector<EncodedBlock>& blocks, std::string& out, std::string& error) {
  struct Index {
    lzma_index* index = lzma_index_init(nullptr);
    ~Index() { lzma_index_end(index, nullptr); }
  } index;
  if (!index.index) {
    error = "liblzma: out of memory";
    return false;
  }
  for (const EncodedBlock& block : blocks) {
    if (lzma_ret result = lzma_index_append(index.index, nullptr, block.unpaddedSize, block.uncompressedSize);
        result != LZMA_OK) {
      error = "liblzma: cannot index the archive: " + ReasonOf(result);
      return false;
    }
  }
  lzma_stream_flags flags{};
  flags.version = 0;
  flags.check = kCheck;
  flags.backward_size = lzma_index_size(index.index);
  uint8_t header[LZMA_STREAM_HEADER_SIZE], footer[LZMA_STREAM_HEADER_SIZE];
  std::string indexBytes(static_cast<size_t>(flags.backward_size), '\0');
  size_t indexAt = 0;
  if (lzma_stream_header_encode(&flags, header) != LZMA_OK || lzma_stream_footer_encode(&flags, footer) != LZMA_OK ||
      lzma_index_buffer_encode(index.index, reinterpret_cast<uint8_t*>(indexBytes.data()), &indexAt,
                               indexBytes.size()) != LZMA_OK) {
    error = "liblzma: cannot write the archive's stream header, index or footer";
    return false;
  }
  size_t total = sizeof header + indexBytes.size() + sizeof footer;
  for (const EncodedBlock& block : blocks) total += block.bytes.size();
  out.reserve(out.size() + total);
  out.append(reinterpret_cast<const char*>(header), sizeof header);
  for (EncodedBlock& block : blocks) {
    out.append(block.bytes);
    std::string().swap(block.bytes);
  }
  out.append(indexBytes);
  out.append(reinterpret_cast<const char*>(footer), sizeof footer);
  return true;
}

}  // namespace

bool Available() { return true; }

bool Compress(std::string_view data, const std::vector<Block>& blocks, const Options& options, std::string& out,
              std::string& error, const std::function<void(uint64_t done)>& progress) {
  if (options.level < kLowestLevel || options.level > kHighestLevel) {
    error = "lzma compression_level must be from 1 to 9, not " + std::to_string(options.level);
    return false;
  }
  std::vector<std::string_view> pieces;
  uint64_t at = 0;
  for (const Block& block : blocks) {
    if (block.size > data.size() - at) break;
    pieces.push_back(data.substr(at, block.size));
    at += block.size;
  }
  if (at != data.size() || pieces.size() != blocks.size()) {
    error = "internal error: the archive's blocks do not cover it";
    return false;
  }

  // A block of x86 code is compressed twice, with the x86 branch filter and without it, and the
  // smaller kept: the filter makes a program's calls alike, but it also makes the same code in
  // two files unlike (measured: 3.4 % smaller on 60 MB of distinct Linux libraries, 1.9 % larger
  // on 144 MiB of Windows DLLs that share their runtime's code), and only trying tells which.
  struct Job {
    size_t block;
    bool x86;
  };
  std::vector<Job> jobs;
  uint64_t work = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    jobs.push_back({i, false});
    if (blocks[i].code) jobs.push_back({i, true});
    work += blocks[i].code ? 2 * blocks[i].size : blocks[i].size;
  }
  // The largest first, so that the threads end together; the order changes no byte.
  std::stable_sort(jobs.begin(), jobs.end(),
                   [&](const Job& a, const Job& b) { return blocks[a.block].size > blocks[b.block].size; });

  // Workers take the jobs in turn; this thread reports the progress until all are done.
  std::vector<EncodedBlock> encoded(jobs.size());
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  size_t finishedCount = 0;
  auto run = [&] {
    for (size_t i; (i = next++) < jobs.size();) {
      if (!BlockEncoder(pieces[jobs[i].block], jobs[i].x86, options.level).Encode(encoded[i], done, stop)) stop = true;
      std::lock_guard lock(mutex);
      ++finishedCount;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  size_t threads = std::clamp<size_t>(options.threads, 1, jobs.size());
  for (size_t i = 0; i < threads; ++i) workers.emplace_back(run);
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return finishedCount == jobs.size(); }))
      if (progress) progress(work ? done * data.size() / work : 0);
  }
  for (std::thread& worker : workers) worker.join();

  for (const EncodedBlock& job : encoded) {
    if (!job.ok && !job.error.empty()) {
      error = job.error;
      return false;
    }
  }
  // Each block's smaller encoding; on a tie the one without the filter.
  std::vector<EncodedBlock> chosen(blocks.size());
  std::vector<bool> taken(blocks.size(), false);
  for (size_t i = 0; i < jobs.size(); ++i) {
    EncodedBlock& job = encoded[i];
    size_t block = jobs[i].block;
    if (!taken[block] || job.bytes.size() < chosen[block].bytes.size() ||
        (job.bytes.size() == chosen[block].bytes.size() && !jobs[i].x86))
      chosen[block] = std::move(job);
    taken[block] = true;
    std::string().swap(job.bytes);
  }
  size_t start = out.size();
  if (!Assemble(chosen, out, error)) {
    out.resize(start);
    return false;
  }
  if (out.size() - start > options.sizeLimit) {
    out.resize(start);
    error = zip::TooLarge(options.sizeLimit);
    return false;
  }
  if (progress) progress(data.size());
  return true;
}

}  // namespace onesetup::xz
