// Loaded into onesetup-pack by the tests with LD_PRELOAD. Right after the builder makes a file whose
// name ends in ".partial" (O_CREAT | O_EXCL), it does what another process could do at that moment:
//   ONESETUP_TEST_LINK_TARGET=FILE            replaces the new file's name by a symbolic link to FILE
//   ONESETUP_TEST_GROW_FILE=FILE, _GROW_BY=N  appends N zero bytes to FILE (a payload file that
//                                             grows after the builder listed it)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Grow(const char* file, long long by) {
  FILE* out = fopen(file, "ab");
  if (!out) return;
  static const char zeros[4096];
  for (; by > 0; by -= (long long)sizeof zeros)
    fwrite(zeros, 1, by < (long long)sizeof zeros ? (size_t)by : sizeof zeros, out);
  fclose(out);
}

static int Act(const char* path, int flags, int descriptor) {
  static const char kEnd[] = ".partial";
  size_t length = strlen(path);
  if (descriptor < 0 || !(flags & O_CREAT) || !(flags & O_EXCL) || length < sizeof kEnd - 1 ||
      strcmp(path + length - (sizeof kEnd - 1), kEnd) != 0)
    return descriptor;
  const char* target = getenv("ONESETUP_TEST_LINK_TARGET");
  if (target) {
    unlink(path);
    symlink(target, path);
  }
  const char* grow = getenv("ONESETUP_TEST_GROW_FILE");
  const char* by = getenv("ONESETUP_TEST_GROW_BY");
  if (grow && by) Grow(grow, atoll(by));
  return descriptor;
}

static mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

#define OPEN(name)                                                \
  int name(const char* path, int flags, ...) {                    \
    va_list arguments;                                            \
    va_start(arguments, flags);                                   \
    mode_t mode = ModeOf(flags, arguments);                       \
    va_end(arguments);                                            \
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return Act(path, flags, real(path, flags, mode));             \
  }
#define OPENAT(name)                                                   \
  int name(int folder, const char* path, int flags, ...) {             \
    va_list arguments;                                                 \
    va_start(arguments, flags);                                        \
    mode_t mode = ModeOf(flags, arguments);                            \
    va_end(arguments);                                                 \
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return Act(path, flags, real(folder, path, flags, mode));          \
  }

OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)
