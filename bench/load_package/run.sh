#!/usr/bin/env bash
# Package loading under Wine on a 3.3 MB and a 200 MB package, beside OpenSSL's MD5 on this machine:
# time from the start of the process to the package read (seal and fields: what stands before the
# first window), that time against our MD5 alone over the same bytes, and peak memory; then the
# installer itself from the start of its process to its licence page on the screen (best of 3),
# against the same MD5 time. For the large package also the start of the same process alone (the
# system's floor) and what the installer's code adds after it. The 32-bit build (the product; run through qemu-i386 where the
# kernel runs no 32-bit programs, so its times are emulated) and the x86-64 build, each where it is
# built.
#
#   bench/load_package/run.sh [WINDOWS_BUILD_DIR...]   (default: build/windows build/windows64)
#   ONESETUP_BENCH_SIZES="3.3 200 1200": the package sizes in MB (default "3.3 200"; the process
#   start alone is timed at 200)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build/windows build/windows64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build build/host --target make_bench_package onesetup-pack -j2 >/dev/null
# The window shows the package's icon and cover: real pictures of a real package's kind.
convert -size 32x32 xc:"#1f5fa8" -define icon:auto-resize=32,16 "$work/icon.ico"
convert -size 160x400 gradient:"#1f5fa8-#ffffff" -type TrueColor "BMP3:$work/cover.bmp"
# How this machine runs 32-bit programs: natively, or through qemu-i386 (then the times are emulated).
read -r wine_mode _ < <(cmake/wine-mode)
case $wine_mode in
  native) thirty_two_bit="32-bit, natively" ;;
  namespace) thirty_two_bit="32-bit, emulated through qemu-i386: times are not those of a processor" ;;
  *) thirty_two_bit="32-bit, which this machine cannot run" ;;
esac
echo "machine load before: $(uptime | sed 's/.*load/load/')"
for size in ${ONESETUP_BENCH_SIZES:-3.3 200}; do
  build/host/bench/load_package/make_bench_package "$size" "$work/package.bin" "$work/icon.ico" "$work/cover.bmp"
  for windows in "${builds[@]}"; do
    [ -d "$windows" ] || continue
    cmake --build "$windows" --target bench_load_package bench_licence_page -j2 >/dev/null
    case "$windows" in *64*) label="x86-64" ;; *) label=$thirty_two_bit ;; esac
    build/host/pack/onesetup-pack embed -q "$work/package.bin" -o "$work/bench.exe" \
      --stub "$windows/bench/load_package/bench_load_package.exe"
    echo "== $windows ($label)"
    # The page cache holds the installer file, as it does right after a download or a copy.
    cat "$work/bench.exe" >/dev/null
    report=$(cmake/wine-run "$work/bench.exe" 2>/dev/null | tr -d '\r')
    echo "$report"
    md5_ms=$(echo "$report" | sed -n 's/.*MD5 alone (\([0-9.]*\) ms).*/\1/p')
    build/host/pack/onesetup-pack embed -q "$work/package.bin" -o "$work/installer.exe" \
      --stub "$windows/bench/load_package/bench_licence_page.exe"
    cat "$work/installer.exe" >/dev/null
    pages=()
    for _ in 1 2 3; do
      if line=$(cmake/wine-run "$work/installer.exe" 2>"$work/page-errors.txt" | tr -d '\r'); then
        pages+=("$(echo "$line" | awk '{print $(NF-1)}')")
      else
        echo "a licence-page run failed: $(tail -n 1 "$work/page-errors.txt")"
      fi
    done
    if [ ${#pages[@]} -gt 0 ]; then
      page=$(printf '%s\n' "${pages[@]}" | sort -g | head -1)
      awk -v page="$page" -v md5="$md5_ms" -v runs=${#pages[@]} \
        'BEGIN {printf "installer: process start to licence page %.1f ms = %.2f x MD5 alone (best of %d)\n", page, page / md5, runs}'
    fi
    if [ "$size" = 200 ]; then
      starts=()
      for _ in 1 2 3; do starts+=("$(cmake/wine-run "$work/bench.exe" --start 2>/dev/null | tr -d '\r' | awk '{print $(NF-1)}')"); done
      floor=$(printf '%s\n' "${starts[@]}" | sort -g | head -1)
      echo "process start alone (the same image, up to its first line; best of 3): $floor ms"
      # What the installer's own code adds after the system has started it.
      echo "$report" | sed -n 's/.*package read (on one thread) \([0-9.]*\) ms.*(\([0-9.]*\) ms)/\1 \2/p' |
        awk -v floor="$floor" '{printf "package read after the start: %.1f ms = %.2f x MD5 alone\n", $1 - floor, ($1 - floor) / $2}'
    fi
  done
done
echo "machine load after: $(uptime | sed 's/.*load/load/')"
echo "OpenSSL MD5 on this machine (bytes per second by block size):"
openssl speed -seconds 2 -bytes 16384 md5 2>/dev/null | tail -2
echo "onesetup-stub size after stripping: $(stat -c %s build/windows/onesetup-stub.exe) bytes (32-bit)," \
     "$(stat -c %s build/windows64/onesetup-stub.exe 2>/dev/null || echo '-') bytes (x86-64)"
