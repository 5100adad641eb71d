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

    // The header first, without sizes (the index holds them), then the data.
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
    if (!Feed(stream.z, out, done, stop)) return false;
    out.unpaddedSize = lzma_block_unpadded_size(&block);
    out.uncompressedSize = block.uncompressed_size;
    out.ok = true;
    return true;
  }

 private:
  // The data through the encoder in steps, so that progress shows and a stop is seen.
  bool Feed(lzma_stream& z, EncodedBlock& out, std::atomic<uint64_t>& done, const std::atomic<bool>& stop) {
    for (size_t taken = 0;;) {
      if (stop) return false;  // another block failed: its error is the one to report
      size_t step = std::min(kInputStep, data_.size() - taken);
      z.next_in = reinterpret_cast<const uint8_t*>(data_.data() + taken);
      z.avail_in = step;
      lzma_action action = taken + step == data_.size() ? LZMA_FINISH : LZMA_RUN;
      lzma_ret result;
      do {
        size_t at = out.bytes.size();
        out.bytes.resize(at + kOutputStep);
        z.next_out = reinterpret_cast<uint8_t*>(out.bytes.data() + at);
        z.avail_out = kOutputStep;
        result = lzma_code(&z, action);
        out.bytes.resize(out.bytes.size() - z.avail_out);
      } while (result == LZMA_OK && (z.avail_in > 0 || action == LZMA_FINISH));
      taken += step;
      done += step;
      if (result == LZMA_STREAM_END) return true;
      if (result != LZMA_OK) return Fail(out, ReasonOf(result));
    }
  }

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

// One encoding of one block.
struct Job {
  std::string_view data;
  size_t block;
  bool x86;
  EncodedBlock result;
};

// Runs the jobs on the threads the options allow, the largest first so that the threads end
// together (the order changes no byte). This thread reports the progress, in bytes of the data
// (`shownTotal` in all), until all are done.
bool RunJobs(std::vector<Job>& jobs, const Options& options, uint64_t shownTotal,
             const std::function<void(uint64_t done)>& progress, std::string& error) {
  std::vector<size_t> order(jobs.size());
  uint64_t work = 0;
  for (size_t i = 0; i < jobs.size(); ++i) order[i] = i, work += jobs[i].data.size();
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return jobs[a].data.size() > jobs[b].data.size(); });
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  size_t finishedCount = 0;
  auto run = [&] {
    for (size_t i; (i = next++) < order.size();) {
      Job& job = jobs[order[i]];
      if (!BlockEncoder(job.data, job.x86, options.level).Encode(job.result, done, stop)) stop = true;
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
      if (progress) progress(work ? done * shownTotal / work : 0);
  }
  for (std::thread& worker : workers) worker.join();
  for (const Job& job : jobs) {
    if (!job.result.ok && !job.result.error.empty()) {
      error = job.result.error;
      return false;
    }
  }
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
  // A block of x86 code is compressed twice, with the x86 branch filter and without it, and the
  // smaller kept: the filter makes a program's calls alike, but it also makes the same code in
  // two files unlike (measured: 3.4 % smaller on 60 MB of distinct Linux libraries, 1.9 % larger
  // on 144 MiB of Windows DLLs that share their runtime's code), and only trying tells which.
  std::vector<Job> jobs;
  uint64_t at = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].size > data.size() - at) break;
    jobs.push_back({data.substr(at, blocks[i].size), i, false, {}});
    if (blocks[i].code) jobs.push_back({data.substr(at, blocks[i].size), i, true, {}});
    at += blocks[i].size;
  }
  if (at != data.size() || jobs.empty() || jobs.back().block != blocks.size() - 1) {
    error = "internal error: the archive's blocks do not cover it";
    return false;
  }
  if (!RunJobs(jobs, options, data.size(), progress, error)) return false;

  // Each block's smaller encoding; on a tie the one without the filter.
  std::vector<EncodedBlock> chosen(blocks.size());
  std::vector<bool> taken(blocks.size(), false);
  for (Job& job : jobs) {
    EncodedBlock& best = chosen[job.block];
    size_t size = job.result.bytes.size();
    if (!taken[job.block] || size < best.bytes.size() || (size == best.bytes.size() && !job.x86))
      best = std::move(job.result);
    taken[job.block] = true;
    std::string().swap(job.result.bytes);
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
