#!/usr/bin/env bash
# Extraction benchmark: a payload of about 100 MB in 2,000 files, zipped stored and deflated.
# Prints the best of three runs of our reader on the host beside `unzip -o`, and, when a Windows
# build is given, of ExtractZipToFolder under Wine.
#
#   bench/install/run.sh HOST_BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$(dirname "$here")")
host_build=$(cd "$1" && pwd)
win_build=${2:+$(cd "$2" && pwd)}
work=$host_build/bench-install
mkdir -p "$work"

cmake --build "$host_build" --target bench_extract_host -j2 >/dev/null
if [ -n "$win_build" ]; then cmake --build "$win_build" --target bench_extract_win -j2 >/dev/null; fi

if [ ! -f "$work/payload.done" ]; then
  rm -rf "$work/payload"
  # Half text-like (compresses about 4:1), half random bytes; sizes 1 KB to 100 KB, 50 folders.
  python3 - "$work/payload" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(42)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
total = 0
for i in range(2000):
    folder = os.path.join(root, "dir%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 100 * 1024)
    if i % 2:
        data = rng.randbytes(size)
    else:
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words) + b" "
        data = bytes(out[:size])
    with open(os.path.join(folder, "file%04d.bin" % i), "wb") as f:
        f.write(data)
    total += size
print("payload: 2000 files, %.1f MB" % (total / 1e6))
PY
  touch "$work/payload.done"
fi
(cd "$work/payload" && rm -f ../stored.zip ../deflated.zip && zip -qr0 ../stored.zip . && zip -qr6 ../deflated.zip .)
ls -l "$work/stored.zip" "$work/deflated.zip" | awk '{printf "%s %.1f MB\n", $NF, $5/1e6}'

best_unzip() {
  local zip=$1 best=
  for _ in 1 2 3; do
    rm -rf "$work/out-unzip"
    local start end
    start=$(date +%s.%N)
    unzip -oq "$zip" -d "$work/out-unzip"
    end=$(date +%s.%N)
    best=$(python3 -c "import sys; a=$end-$start; b='$best'; print('%.3f' % (min(a, float(b)) if b else a))")
  done
  rm -rf "$work/out-unzip"
  echo "$best"
}

for kind in stored deflated; do
  zip=$work/$kind.zip
  ours=$("$host_build/bench/install/bench_extract_host" "$zip" "$work/out-ours" 3)
  rm -rf "$work/out-ours"
  theirs=$(best_unzip "$zip")
  ratio=$(python3 -c "print('%.2f' % ($ours / $theirs))")
  echo "$kind: our reader ${ours}s, unzip -o ${theirs}s, ratio $ratio"
  if [ -n "$win_build" ]; then
    winzip=$(echo "Z:$zip" | tr / '\\')
    wine_out=$("$root/cmake/wine-run" "$win_build/bench/install/bench_extract_win.exe" "$winzip" 'C:\onesetup-bench-out' 3 | tr -d '\r')
    echo "$kind: ExtractZipToFolder under Wine (x86-64 build) ${wine_out}"
  fi
done

# Beside an installer of the same payload made by makensis (zlib, not solid), installed silently
# into the same prefix. Both are x86-64 programs here (this machine's Wine runs no 32-bit
# programs); both times are whole runs of a process, start-up included.
if [ -n "$win_build" ] && command -v makensis >/dev/null; then
  cat > "$work/bench.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor zlib
Name "bench"
OutFile "$work/nsis-bench.exe"
InstallDir "C:\onesetup-bench-nsis"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/payload/*"
SectionEnd
NSI
  makensis -V1 "$work/bench.nsi" >/dev/null
  zip_win=$(echo "Z:$work/deflated.zip" | tr / '\\')
  best_nsis= ; best_ours=
  for _ in 1 2 3; do
    "$root/cmake/wine-run" cmd /c 'rmdir /s /q C:\onesetup-bench-nsis' >/dev/null 2>&1 || true
    start=$(date +%s.%N)
    "$root/cmake/wine-run" "$work/nsis-bench.exe" /S
    end=$(date +%s.%N)
    best_nsis=$(python3 -c "a=$end-$start; b='$best_nsis'; print('%.3f' % (min(a, float(b)) if b else a))")
    "$root/cmake/wine-run" cmd /c 'rmdir /s /q C:\onesetup-bench-out' >/dev/null 2>&1 || true
    start=$(date +%s.%N)
    "$root/cmake/wine-run" "$win_build/bench/install/bench_extract_win.exe" --unpack "$zip_win" 'C:\onesetup-bench-out' 1 >/dev/null
    end=$(date +%s.%N)
    best_ours=$(python3 -c "a=$end-$start; b='$best_ours'; print('%.3f' % (min(a, float(b)) if b else a))")
  done
  "$root/cmake/wine-run" cmd /c 'rmdir /s /q C:\onesetup-bench-nsis' >/dev/null 2>&1 || true
  echo "whole run under Wine: makensis installer /S ${best_nsis}s, archive written + ExtractZipToFolder (deflated) ${best_ours}s"
fi
