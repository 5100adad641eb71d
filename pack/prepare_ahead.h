// Compressing payload files ahead of the zip writer on worker threads. The files are prepared in
// the archive's order and handed over in that order, so the archive's bytes are the same as when
// one thread compresses everything; only the time differs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/zip_writer.h"

namespace onesetup::zip {

class PrepareAhead {
 public:
  struct Job {
    std::filesystem::path source;
    uint64_t size = 0;
  };

  // Starts `threads` workers on `jobs`. At most `budget` source bytes are prepared and not yet
  // taken at any time (one job always may be, whatever its size), which bounds the memory held.
  PrepareAhead(std::vector<Job> jobs, Method method, int level, unsigned threads, uint64_t budget, uint64_t outLimit);
  ~PrepareAhead();
  PrepareAhead(const PrepareAhead&) = delete;
  PrepareAhead& operator=(const PrepareAhead&) = delete;

  // Waits for the next job in order and moves its data to `prepared`; false with `error` when
  // preparing it failed. `waiting` is called about ten times a second while it waits.
  bool TakeNext(PreparedEntry& prepared, std::string& error, const std::function<void()>& waiting = {});

 private:
  struct Slot {
    bool ready = false;
    bool ok = false;
    PreparedEntry prepared;
    std::string error;
  };
  void Work();

  std::vector<Job> jobs_;
  Method method_;
  int level_;
  uint64_t budget_;
  uint64_t outLimit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t nextToStart_ = 0;
  size_t nextToTake_ = 0;
  uint64_t inFlight_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Worker threads worth starting on this machine (at least 1).
unsigned DefaultThreads();

}  // namespace onesetup::zip
