#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "pack/interrupt_posix.h"
#include "pack/system.h"

namespace onesetup::os {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int Columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

OutputFile::~OutputFile() {
  if (native_ >= 0) close(static_cast<int>(native_));
}

bool OutputFile::IsOpen() const { return native_ >= 0; }

bool OutputFile::Write(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    ssize_t written = write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? std::strerror(errno) : "nothing was written";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    ssize_t written = pwrite(static_cast<int>(native_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? std::strerror(errno) : "nothing was written";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

bool OutputFile::ReadAt(uint64_t offset, char* to, size_t size, std::string& error) {
  while (size > 0) {
    ssize_t read = pread(static_cast<int>(native_), to, size, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      error = read < 0 ? std::strerror(errno) : "the file is shorter than what was written";
      return false;
    }
    to += read;
    size -= static_cast<size_t>(read);
    offset += static_cast<uint64_t>(read);
  }
  return true;
}

bool OutputFile::Truncate(uint64_t size, std::string& error) {
  int descriptor = static_cast<int>(native_);
  if (ftruncate(descriptor, static_cast<off_t>(size)) != 0 ||
      lseek(descriptor, static_cast<off_t>(size), SEEK_SET) < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::IsNamedBy(const std::filesystem::path& path) const {
  struct stat mine {
  }, named{};
  return fstat(static_cast<int>(native_), &mine) == 0 && lstat(path.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool OutputFile::Close(std::string& error) {
  int descriptor = static_cast<int>(native_);
  native_ = -1;
  // The descriptor is gone whatever close says; an error is one of the writes failing late.
  if (close(descriptor) != 0 && errno != EINTR) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

NewFile CreateNewFile(const std::filesystem::path& path, OutputFile& file, std::string& error) {
  int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == EEXIST) return NewFile::NameTaken;
    error = std::strerror(errno);
    return NewFile::Failed;
  }
  if (file.native_ >= 0) close(static_cast<int>(file.native_));
  file.native_ = descriptor;
  return NewFile::Created;
}

NewFile CreateNewFolder(const std::filesystem::path& path, std::string& error) {
  if (mkdir(path.c_str(), 0700) == 0) return NewFile::Created;
  if (errno == EEXIST) return NewFile::NameTaken;
  error = std::strerror(errno);
  return NewFile::Failed;
}

namespace {

// The registered paths and programs live in fixed storage: the signal handler may only read
// memory and call async-signal-safe functions (kill, waitpid, unlink, rmdir, signal, raise). A
// slot is taken, filled, then marked active; the handler reads only active slots.
constexpr int kSlots = 8;
constexpr size_t kLongestPath = 4096;
char gPaths[kSlots][kLongestPath];
std::atomic<bool> gTaken[kSlots];
std::atomic<bool> gActive[kSlots];
std::atomic<pid_t> gChildren[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A started program may be writing one of the files: it is ended first, with the processes it
// started itself (its process group), and waited for. SIGKILL, as its work is thrown away anyway
// and a program that ignored a polite signal would keep the builder waiting.
extern "C" void RemoveFilesAndEnd(int signal) {
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t child = slot.load();
    if (child <= 0) continue;
    kill(-child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load()) unlink(gPaths[i]);
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load()) rmdir(gPaths[i]);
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
    // One clean-up at a time: a second signal waits until the first has ended the process.
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

void InstallHandlersOnce() {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
}

}  // namespace

int RemoveWhenInterrupted(const std::filesystem::path& path) {
  InstallHandlersOnce();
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

int EndWhenInterrupted(pid_t child) {
  InstallHandlersOnce();
  for (int i = 0; i < kSlots; ++i) {
    pid_t expected = 0;
    if (gChildren[i].compare_exchange_strong(expected, child)) return i;
  }
  return -1;
}

void ForgetChild(int registration) {
  if (registration >= 0 && registration < kSlots) gChildren[registration].store(0);
}

std::filesystem::path OwnExecutable() {
  std::error_code code;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
  return code ? std::filesystem::path() : self;
}

}  // namespace onesetup::os
