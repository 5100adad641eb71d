#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "pack/system.h"

namespace onesetup::os {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int Columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void AdviseLargeBuffer(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  // Only whole 2 MiB pages inside the buffer; the advice is a hint, its failure harmless.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

NewFile CreateNewFile(const std::filesystem::path& path, std::string& error) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == EEXIST) return NewFile::NameTaken;
    error = std::strerror(errno);
    return NewFile::Failed;
  }
  close(descriptor);
  return NewFile::Created;
}

namespace {

// The registered paths live in fixed storage: the signal handler may only read memory and call
// async-signal-safe functions (unlink, signal, raise). A slot is taken, filled, then marked active;
// the handler reads only active slots.
constexpr int kSlots = 8;
constexpr size_t kLongestPath = 4096;
char gPaths[kSlots][kLongestPath];
std::atomic<bool> gTaken[kSlots];
std::atomic<bool> gActive[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveFilesAndEnd(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load()) unlink(gPaths[i]);
  // Ends the process as the signal would have without this handler (the exit status shows it).
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallHandlers() {
  for (int signal : kSignals) {
    struct sigaction previous {};
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveFilesAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int RemoveWhenInterrupted(const std::filesystem::path& path) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  const std::string& native = path.native();
  if (native.size() >= kLongestPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!gTaken[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(gPaths[i], native.c_str(), native.size() + 1);
    gActive[i].store(true);
    return i;
  }
  return -1;
}

void Unregister(int registration) {
  if (registration < 0 || registration >= kSlots) return;
  gActive[registration].store(false);
  gTaken[registration].store(false);
}

}  // namespace onesetup::os
