#!/usr/bin/env bash
# Package loading under Wine on a 3.4 MB and a 200 MB package, beside OpenSSL's MD5 on this machine.
# Needs the host build and a Windows build (build/windows64 where Wine cannot run 32-bit programs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
if scripts/wine-can-run-32bit; then windows=build/windows; else windows=build/windows64; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Windows build: $windows"
for size in 3.3 200; do
  build/host/bench/load_package/make_bench_package "$size" "$work/package.bin"
  build/host/pack/onesetup-pack embed -q "$work/package.bin" -o "$work/bench.exe" \
    --stub "$windows/bench/load_package/bench_load_package.exe"
  cmake/wine-run "$work/bench.exe" 2>/dev/null
done
echo "OpenSSL MD5 on this machine (bytes per second by block size):"
openssl speed -seconds 2 -bytes 16384 md5 2>/dev/null | tail -2
echo "onesetup-stub size after stripping: $(stat -c %s build/windows/onesetup-stub.exe) bytes (32-bit)," \
     "$(stat -c %s build/windows64/onesetup-stub.exe 2>/dev/null || echo '-') bytes (64-bit test build)"
