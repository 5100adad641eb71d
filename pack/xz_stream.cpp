// The .xz stream written with liblzma: every block encoded on its own (so that blocks can be
// encoded at the same time), the stream header first, each block as soon as it and those before it
// are done, then the index and the footer.
#include "pack/xz_stream.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "pack/progress.h"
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

// The blocks whose encodings the pipeline may hold at once, the one the writing waits for among
// them: workers run this far ahead of the writing.
size_t BlocksHeld(size_t threads) { return threads + 1; }

// The data read in steps from one thread at a time, whichever block's encoder asks.
class SharedReader {
 public:
  explicit SharedReader(const ReadData& read) : read_(read) {}
  bool Read(uint64_t offset, char* to, size_t size, std::string& error) {
    std::lock_guard lock(mutex_);
    return read_(offset, to, size, error);
  }

 private:
  const ReadData& read_;
  std::mutex mutex_;
};

// One block, encoded into bytes of its own: its header, its compressed data, padding and check.
struct EncodedBlock {
  std::string bytes;
  lzma_vli unpaddedSize = 0;
  lzma_vli uncompressedSize = 0;
  bool ok = false;
  std::string error;  // empty when the block was given up because another one failed
};

// A run of the data, read in steps through the encoder.
struct DataRun {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The filters of a block of `size` bytes at `level`, with the x86 branch filter ahead or not.
class BlockFilters {
 public:
  BlockFilters(int level, uint64_t size, bool x86) {
    if (lzma_lzma_preset(&lzma2_, static_cast<uint32_t>(level))) return;
    // The preset's dictionary, never larger than the data needs; lc=3 lp=0 pb=0 suit machine code
    // and the zip's headers a little better than pb=2 (measured: 0.1 % smaller on real programs).
    lzma2_.dict_size = std::min(lzma2_.dict_size, DictionaryFor(size));
    lzma2_.lc = 3;
    lzma2_.lp = 0;
    lzma2_.pb = 0;
    size_t count = 0;
    if (x86) filters_[count++] = {LZMA_FILTER_X86, nullptr};
    filters_[count++] = {LZMA_FILTER_LZMA2, &lzma2_};
    filters_[count] = {LZMA_VLI_UNKNOWN, nullptr};
    valid_ = true;
  }
  BlockFilters(const BlockFilters&) = delete;
  BlockFilters& operator=(const BlockFilters&) = delete;

  bool Valid() const { return valid_; }
  lzma_filter* Chain() { return filters_; }

 private:
  lzma_options_lzma lzma2_{};
  lzma_filter filters_[3]{};
  bool valid_ = false;
};

class BlockEncoder {
 public:
  BlockEncoder(SharedReader& reader, DataRun run, bool x86, int level)
      : reader_(reader), run_(run), x86_(x86), level_(level) {}

  // `done` counts the bytes of the data taken; `stop` asks to give up between steps.
  bool Encode(EncodedBlock& out, std::atomic<uint64_t>& done, const std::atomic<bool>& stop) {
    BlockFilters chain(level_, run_.size, x86_);
    if (!chain.Valid()) return Fail(out, "unknown preset");
    lzma_filter* filters = chain.Chain();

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
    std::string input(static_cast<size_t>(std::min<uint64_t>(run_.size, kInputStep)), '\0');
    for (uint64_t taken = 0;;) {
      if (stop) return false;  // another block failed: its error is the one to report
      size_t step = static_cast<size_t>(std::min<uint64_t>(kInputStep, run_.size - taken));
      if (!reader_.Read(run_.offset + taken, input.data(), step, out.error)) {
        out.ok = false;
        return false;
      }
      z.next_in = reinterpret_cast<const uint8_t*>(input.data());
      z.avail_in = step;
      lzma_action action = taken + step == run_.size ? LZMA_FINISH : LZMA_RUN;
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

  SharedReader& reader_;
  DataRun run_;
  bool x86_;
  int level_;
};

// The stream's header, before any block.
std::string StreamHeader() {
  lzma_stream_flags flags{};
  flags.version = 0;
  flags.check = kCheck;
  uint8_t header[LZMA_STREAM_HEADER_SIZE];
  if (lzma_stream_header_encode(&flags, header) != LZMA_OK) return {};
  return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

// The index of the blocks written and the footer, after the last block.
bool AppendIndexAndFooter(lzma_index* index, std::string& out, std::string& error) {
  lzma_stream_flags flags{};
  flags.version = 0;
  flags.check = kCheck;
  flags.backward_size = lzma_index_size(index);
  uint8_t footer[LZMA_STREAM_HEADER_SIZE];
  std::string indexBytes(static_cast<size_t>(flags.backward_size), '\0');
  size_t indexAt = 0;
  if (lzma_stream_footer_encode(&flags, footer) != LZMA_OK ||
      lzma_index_buffer_encode(index, reinterpret_cast<uint8_t*>(indexBytes.data()), &indexAt, indexBytes.size()) !=
          LZMA_OK) {
    error = "liblzma: cannot write the archive's index or footer";
    return false;
  }
  out = indexBytes + std::string(reinterpret_cast<const char*>(footer), sizeof footer);
  return true;
}

// One encoding of one block.
struct Job {
  DataRun run;
  size_t block;
  bool x86;
  EncodedBlock result;
  bool finished = false;
};

// Encodes the jobs on the threads the options allow, in the data's order, and hands each block's
// smaller encoding (on a tie the one without the filter) to `put` on the calling thread as soon as
// it and every block before it are done. Workers keep at most a few blocks ahead of the writing,
// so that memory holds the encodings of those alone. This thread reports the progress, in bytes
// of the data, until all are done.
class BlockPipeline {
 public:
  BlockPipeline(std::vector<Job>& jobs, size_t blockCount, const Options& options, SharedReader& reader)
      : jobs_(jobs), blockCount_(blockCount), options_(options), reader_(reader) {}

  bool Run(const std::function<bool(EncodedBlock&, std::string&)>& put, uint64_t shownTotal,
           const std::function<void(uint64_t done)>& progress, std::string& error) {
    uint64_t work = 0;
    for (const Job& job : jobs_) work += job.run.size;
    size_t threads = std::clamp<size_t>(options_.threads, 1, jobs_.size());
    window_ = BlocksHeld(threads);
    // Every way out, an exception's too, stops the workers and waits for them: a thread still
    // joinable when its owner goes would end the program.
    struct Workers {
      BlockPipeline& pipeline;
      std::vector<std::thread> threads;
      bool ok = false;
      ~Workers() {
        {
          std::lock_guard lock(pipeline.mutex_);
          if (!ok) pipeline.stop_ = true;
          pipeline.changed_.notify_all();
        }
        for (std::thread& thread : threads) thread.join();
      }
    } workers{*this, {}, false};
    // With fewer threads than asked where the system gives no more.
    for (size_t i = 0; i < threads; ++i) {
      try {
        workers.threads.emplace_back([this] { Work(); });
      } catch (const std::exception&) {
        if (workers.threads.empty()) throw;
        break;
      }
    }
    bool ok = WriteInOrder(put, work, shownTotal, progress, error);
    workers.ok = ok;
    return ok;
  }

 private:
  void Work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ == jobs_.size() || jobs_[next_].block < written_ + window_; });
        if (stop_ || next_ == jobs_.size()) return;
        i = next_++;
      }
      Job& job = jobs_[i];
      bool ok = false;
      // An exception must not leave a worker thread: it would end the program without a word.
      try {
        ok = BlockEncoder(reader_, job.run, job.x86, options_.level).Encode(job.result, done_, stop_);
      } catch (const std::bad_alloc&) {
        std::string().swap(job.result.bytes);
        job.result.ok = false;
        job.result.error = "cannot compress the archive: out of memory";
      }
      std::lock_guard lock(mutex_);
      if (!ok) stop_ = true;
      job.finished = true;
      changed_.notify_all();
    }
  }

  // The jobs of the block `written_` when all are finished; empty while one still runs.
  std::vector<Job*> ReadyBlock() {
    std::vector<Job*> taken;
    for (Job& job : jobs_) {
      if (job.block != written_) continue;
      if (!job.finished) return {};
      taken.push_back(&job);
    }
    return taken;
  }

  bool WriteInOrder(const std::function<bool(EncodedBlock&, std::string&)>& put, uint64_t work, uint64_t shownTotal,
                    const std::function<void(uint64_t done)>& progress, std::string& error) {
    while (written_ < blockCount_) {
      std::vector<Job*> taken;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return stop_ || !(taken = ReadyBlock()).empty(); });
        if (stop_) return Failure(error);
      }
      if (progress) progress(ProgressShare(done_, work, shownTotal));
      if (taken.empty()) continue;
      EncodedBlock* best = &taken.front()->result;
      for (Job* job : taken) {
        size_t size = job->result.bytes.size();
        if (size < best->bytes.size() || (size == best->bytes.size() && !job->x86)) best = &job->result;
      }
      if (!put(*best, error)) return false;
      std::lock_guard lock(mutex_);
      for (Job* job : taken) std::string().swap(job->result.bytes);
      ++written_;
      changed_.notify_all();
    }
    return true;
  }

  // The error of the job that failed first to say why.
  bool Failure(std::string& error) const {
    for (const Job& job : jobs_)
      if (job.finished && !job.result.ok && !job.result.error.empty()) {
        error = job.result.error;
        return false;
      }
    error = "liblzma: cannot compress the archive";
    return false;
  }

  std::vector<Job>& jobs_;
  size_t blockCount_;
  const Options& options_;
  SharedReader& reader_;
  size_t window_ = 2;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  size_t written_ = 0;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
};

struct IndexOwner {
  lzma_index* index = lzma_index_init(nullptr);
  ~IndexOwner() { lzma_index_end(index, nullptr); }
};

// The blocks through the pipeline into `out`, after the stream's header, and the index and footer.
bool WriteStream(std::vector<Job>& jobs, size_t blockCount, const Options& options, SharedReader& reader,
                 uint64_t dataSize, zip::Output& out, uint64_t start, std::string& error,
                 const std::function<void(uint64_t done)>& progress) {
  IndexOwner index;
  std::string header = StreamHeader();
  if (!index.index || header.empty()) {
    error = "liblzma: out of memory";
    return false;
  }
  auto appended = [&](std::string_view bytes) {
    if (!out.Append(bytes)) {
      error = "cannot write the archive" + (out.Problem().empty() ? "" : ": " + out.Problem());
      return false;
    }
    if (out.Size() - start > options.sizeLimit) {
      error = zip::TooLarge(options.sizeLimit);
      return false;
    }
    return true;
  };
  if (!appended(header)) return false;
  auto put = [&](EncodedBlock& block, std::string& putError) {
    if (lzma_ret result = lzma_index_append(index.index, nullptr, block.unpaddedSize, block.uncompressedSize);
        result != LZMA_OK) {
      putError = "liblzma: cannot index the archive: " + ReasonOf(result);
      return false;
    }
    return appended(block.bytes);
  };
  if (!BlockPipeline(jobs, blockCount, options, reader).Run(put, dataSize, progress, error)) return false;
  std::string tail;
  return AppendIndexAndFooter(index.index, tail, error) && appended(tail);
}

}  // namespace

bool Available() { return true; }

uint64_t MemoryFor(const std::vector<Block>& blocks, int level, unsigned threads) {
  uint64_t encoder = 0, encoding = 0, jobs = 0;
  for (const Block& block : blocks) {
    jobs += block.code ? 2 : 1;
    for (bool x86 : {false, true}) {
      if (x86 && !block.code) continue;
      BlockFilters chain(level, block.size, x86);
      if (!chain.Valid()) return 0;
      uint64_t uses = lzma_raw_encoder_memusage(chain.Chain());
      if (uses == UINT64_MAX) return 0;
      encoder = std::max(encoder, uses);
    }
    // A block of code waits with both its encodings, until the smaller is written.
    uint64_t bound = block.size + block.size / 1024 + (uint64_t{64} << 10);
    encoding = std::max(encoding, (block.code ? 2 : 1) * bound);
  }
  uint64_t running = std::clamp<uint64_t>(threads, 1, std::max<uint64_t>(jobs, 1));
  uint64_t held = std::min<uint64_t>(BlocksHeld(running), blocks.size());
  return running * encoder + held * encoding;
}

unsigned ThreadsWithin(const std::vector<Block>& blocks, int level, unsigned wanted, uint64_t limit) {
  // No more threads than encodings to run: a block of code is encoded twice.
  size_t jobs = 0;
  for (const Block& block : blocks) jobs += block.code ? 2 : 1;
  unsigned threads = static_cast<unsigned>(std::clamp<size_t>(wanted, 1, std::max<size_t>(jobs, 1)));
  while (threads > 1) {
    uint64_t needs = MemoryFor(blocks, level, threads);
    if (needs != 0 && needs <= limit) break;
    --threads;
  }
  return threads;
}

uint64_t PhysicalMemory() { return lzma_physmem(); }

uint64_t DefaultMemoryLimit() {
  uint64_t physical = PhysicalMemory();
  return physical ? physical / 4 : uint64_t{1} << 30;
}

bool Compress(uint64_t dataSize, const ReadData& read, const std::vector<Block>& blocks, const Options& options,
              zip::Output& out, std::string& error, const std::function<void(uint64_t done)>& progress) {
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
    if (blocks[i].size > dataSize - at) break;
    jobs.push_back({{at, blocks[i].size}, i, false, {}});
    if (blocks[i].code) jobs.push_back({{at, blocks[i].size}, i, true, {}});
    at += blocks[i].size;
  }
  if (at != dataSize || jobs.empty() || jobs.back().block != blocks.size() - 1) {
    error = "internal error: the archive's blocks do not cover it";
    return false;
  }
  SharedReader reader(read);
  uint64_t start = out.Size();
  if (!WriteStream(jobs, blocks.size(), options, reader, dataSize, out, start, error, progress)) {
    out.Truncate(start);
    return false;
  }
  if (progress) progress(dataSize);
  return true;
}

}  // namespace onesetup::xz
