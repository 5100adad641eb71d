#!/usr/bin/env bash
# Package loading under Wine on a 3.3 MB and a 200 MB package, beside OpenSSL's MD5 on this machine:
# time from the start of the process to the package read (seal and fields: what stands before the
# first window), that time against our MD5 alone over the same bytes, and peak memory. The 32-bit
# build (the product; run through qemu-i386 where the kernel runs no 32-bit programs, so its times
# are emulated) and the x86-64 build, each where it is built.
#
#   bench/load_package/run.sh [WINDOWS_BUILD_DIR...]   (default: build/windows build/windows64)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build/windows build/windows64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build build/host --target make_bench_package onesetup-pack -j2 >/dev/null
echo "machine load before: $(uptime | sed 's/.*load/load/')"
for size in 3.3 200; do
  build/host/bench/load_package/make_bench_package "$size" "$work/package.bin"
  for windows in "${builds[@]}"; do
    [ -d "$windows" ] || continue
    cmake --build "$windows" --target bench_load_package -j2 >/dev/null
    case "$windows" in *64*) label="x86-64" ;; *) label="32-bit, emulated where the kernel runs no 32-bit programs" ;; esac
    build/host/pack/onesetup-pack embed -q "$work/package.bin" -o "$work/bench.exe" \
      --stub "$windows/bench/load_package/bench_load_package.exe"
    echo "== $windows ($label)"
    # The page cache holds the installer file, as it does right after a download or a copy.
    cat "$work/bench.exe" >/dev/null
    cmake/wine-run "$work/bench.exe" 2>/dev/null | tr -d '\r'
  done
done
echo "machine load after: $(uptime | sed 's/.*load/load/')"
echo "OpenSSL MD5 on this machine (bytes per second by block size):"
openssl speed -seconds 2 -bytes 16384 md5 2>/dev/null | tail -2
echo "onesetup-stub size after stripping: $(stat -c %s build/windows/onesetup-stub.exe) bytes (32-bit)," \
     "$(stat -c %s build/windows64/onesetup-stub.exe 2>/dev/null || echo '-') bytes (x86-64)"
