#include "pack/prepare_ahead.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "pack/file_io.h"

namespace onesetup::zip {

unsigned DefaultThreads() {
  unsigned threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : std::min(threads, 16u);
}

PrepareAhead::PrepareAhead(std::vector<Job> jobs, Method method, int level, unsigned threads, uint64_t budget,
                           uint64_t outLimit)
    : jobs_(std::move(jobs)),
      method_(method),
      level_(level),
      budget_(budget),
      outLimit_(outLimit),
      slots_(jobs_.size()) {
  // With fewer threads than asked where the system gives no more; with none, the failure is the
  // caller's (no thread is left running to stop).
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      if (workers_.empty()) throw;
      break;
    }
  }
}

PrepareAhead::~PrepareAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// Jobs start in order and take their budget when they start, so the job the writer waits for has
// always started: nothing waits on anything that waits on it.
void PrepareAhead::Work() {
  Compressor compressor(level_);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return stopping_ || nextToStart_ >= jobs_.size() || inFlight_ == 0 ||
             inFlight_ + jobs_[nextToStart_].size <= budget_;
    });
    if (stopping_ || nextToStart_ >= jobs_.size()) return;
    size_t index = nextToStart_++;
    inFlight_ += jobs_[index].size;
    lock.unlock();
    Slot done;
    // An exception must not leave a worker thread: it would end the program without a word.
    try {
      // Room for the data stored, or deflated with zlib's worst case, in one allocation.
      done.prepared.bytes.reserve(jobs_[index].size + jobs_[index].size / 256 + 8192);
      done.ok = compressor.CompressFile(jobs_[index].source, method_, done.prepared.bytes, done.prepared.data,
                                        outLimit_, done.error);
    } catch (const std::bad_alloc&) {
      done.prepared = PreparedEntry{};
      done.ok = false;
      done.error = fileio::Utf8FromPath(jobs_[index].source) + ": out of memory while compressing it";
    }
    done.ready = true;
    lock.lock();
    slots_[index] = std::move(done);
    changed_.notify_all();
  }
}

bool PrepareAhead::TakeNext(PreparedEntry& prepared, std::string& error, const std::function<void()>& waiting) {
  std::unique_lock lock(mutex_);
  if (nextToTake_ >= jobs_.size()) {
    error = "internal error: no more prepared entries";
    return false;
  }
  size_t index = nextToTake_++;
  while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return slots_[index].ready; })) {
    if (waiting) {
      lock.unlock();
      waiting();
      lock.lock();
    }
  }
  Slot slot = std::move(slots_[index]);
  slots_[index] = Slot{};
  inFlight_ -= jobs_[index].size;
  lock.unlock();
  changed_.notify_all();
  prepared = std::move(slot.prepared);
  error = std::move(slot.error);
  return slot.ok;
}

}  // namespace onesetup::zip
