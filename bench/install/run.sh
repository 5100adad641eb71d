#!/usr/bin/env bash
# Extraction benchmark: a payload of about 107 MB in 2,000 files, zipped stored and deflated.
# One table: `unzip -o` and our reader on the host; under Wine, for the 32-bit build (the product;
# run through qemu-i386 where the kernel runs no 32-bit programs, so marked "emulated") and the
# x86-64 build side by side: ExtractZipToFolder alone, and the whole installation step started as
# a process (archive written, extracted, removed) beside an installer of the same payload made by
# makensis for the same architecture (zlib for the deflated archive, no compression for the stored
# one), installed with /S, into a fresh folder and over an existing installation. Best of three;
# ratios are ours / theirs from the same run. Last, the system calls per file of one fresh
# installation: the wineserver's (strace -c -f on it; its reads are the requests) and the
# installing process's own.
#
#   bench/install/run.sh HOST_BUILD_DIR [WINDOWS_BUILD_DIR...]   (default: build/windows build/windows64)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$(dirname "$here")")
host_build=$(cd "$1" && pwd)
shift
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/windows" "$root/build/windows64")
work=$host_build/bench-install
mkdir -p "$work"
prefix=${ONESETUP_WINEPREFIX:-$root/build/wineprefix}
drive_c=$prefix/drive_c
files=2000

cmake --build "$host_build" --target bench_extract_host -j2 >/dev/null
for b in "${builds[@]}"; do [ -d "$b" ] && cmake --build "$b" --target bench_extract_win -j2 >/dev/null; done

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
echo "machine load before: $(uptime | sed 's/.*load/load/')"

now() { date +%s.%N; }
best_of() { python3 -c "import sys; print('%.3f' % min(map(float, sys.argv[1:])))" "$@"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
row() { printf '%-76s %9s %9s %7s\n' "$@"; }
winpath() { echo "Z:$1" | tr / '\\'; }

# makensis installers of the payload, per architecture and compression.
nsis_installer() {  # ARCH(x86|amd64) KIND(stored|deflated) -> path
  local arch=$1 kind=$2 out=$work/nsis-$1-$2.exe
  if [ ! -f "$out" ] || [ "$out" -ot "$work/payload.done" ]; then
    local compress="SetCompressor zlib"
    [ "$kind" = stored ] && compress="SetCompress off"
    cat > "$work/bench-$arch-$kind.nsi" <<NSI
Unicode true
Target $arch-unicode
$compress
Name "bench"
OutFile "$out"
InstallDir "C:\onesetup-bench-nsis"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/payload/*"
SectionEnd
NSI
    makensis -V1 "$work/bench-$arch-$kind.nsi" >/dev/null
  fi
  echo "$out"
}

# One whole run as a process, timed from outside. MODE fresh removes the folder first.
whole_run() {  # MODE FOLDER COMMAND...
  local mode=$1 folder=$2 start end
  shift 2
  [ "$mode" = fresh ] && rm -rf "${drive_c:?}/$folder"
  start=$(now)
  "$root/cmake/wine-run" "$@" >/dev/null
  end=$(now)
  python3 -c "print('%.3f' % ($end - $start))"
}

server_pid() {
  local id pid
  id=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  for pid in $(pgrep '^wineserver'); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$id") echo "$pid"; return ;; esac
  done
}

# System calls of one fresh run: "server-calls server-reads client-calls", per file.
count_calls() {  # FOLDER COMMAND...
  local folder=$1 spid tracer
  shift
  rm -rf "${drive_c:?}/$folder"
  "$root/cmake/wine-run" cmd /c exit >/dev/null 2>&1  # the server is up
  spid=$(server_pid)
  strace -c -f -p "$spid" -o "$work/server.strace" 2>/dev/null &
  tracer=$!
  sleep 1
  strace -c -f -o "$work/client.strace" "$root/cmake/wine-run" "$@" >/dev/null 2>&1
  kill -INT "$tracer"; wait "$tracer" || true
  python3 - "$work/server.strace" "$work/client.strace" "$files" <<'PY'
import sys
def calls(path):
    total, reads = 0, 0
    for line in open(path):
        parts = line.split()
        if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] not in ("total",):
            n = int(parts[3]); total += n
            if parts[-1] == "read": reads = n
        elif parts and parts[-1] == "total":
            total = int(parts[3])
    return total, reads
n = int(sys.argv[3])
s, r = calls(sys.argv[1]); c, _ = calls(sys.argv[2])
print("%.1f %.1f %.1f" % (s / n, r / n, c / n))
PY
}

row "" "ours s" "theirs s" "ratio"
for kind in stored deflated; do
  zip=$work/$kind.zip
  ours=$("$host_build/bench/install/bench_extract_host" "$zip" "$work/out-ours" 3)
  rm -rf "$work/out-ours"
  times=()
  for _ in 1 2 3; do
    rm -rf "$work/out-unzip"; s=$(now); unzip -oq "$zip" -d "$work/out-unzip"; e=$(now)
    times+=("$(python3 -c "print($e - $s)")")
  done
  rm -rf "$work/out-unzip"
  theirs=$(best_of "${times[@]}")
  row "$kind: host, our reader / unzip -o" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
  for b in "${builds[@]}"; do
    [ -d "$b" ] || continue
    case "$b" in *64*) arch=amd64; label="x86-64" ;; *) arch=x86; label="32-bit emulated" ;; esac
    exe=$b/bench/install/bench_extract_win.exe
    step=$("$root/cmake/wine-run" "$exe" "$(winpath "$zip")" 'C:\onesetup-bench-out' 3 | tr -d '\r' | cut -d' ' -f1)
    row "$kind, $label: ExtractZipToFolder alone (in process)" "${step%s}" "" ""
    command -v makensis >/dev/null || continue
    nsis=$(nsis_installer "$arch" "$kind")
    for mode in fresh overwrite; do
      [ "$mode" = overwrite ] && { whole_run fresh onesetup-bench-ours "$exe" --unpack "$(winpath "$zip")" 'C:\onesetup-bench-ours' 1 >/dev/null;
                                   whole_run fresh onesetup-bench-nsis "$nsis" /S >/dev/null; }
      ours_t=() nsis_t=()
      for _ in 1 2 3; do
        ours_t+=("$(whole_run "$mode" onesetup-bench-ours "$exe" --unpack "$(winpath "$zip")" 'C:\onesetup-bench-ours' 1)")
        nsis_t+=("$(whole_run "$mode" onesetup-bench-nsis "$nsis" /S)")
      done
      o=$(best_of "${ours_t[@]}"); t=$(best_of "${nsis_t[@]}")
      row "$kind, $label: whole step as a process / makensis /S, $mode" "$o" "$t" "$(ratio "$o" "$t")"
    done
    if command -v strace >/dev/null && [ "$kind" = deflated ]; then
      read -r so ro co < <(count_calls onesetup-bench-ours "$exe" --unpack "$(winpath "$zip")" 'C:\onesetup-bench-ours' 1)
      read -r sn rn cn < <(count_calls onesetup-bench-nsis "$nsis" /S)
      echo "  $label, system calls per file (fresh): ours: wineserver $so (reads/requests $ro), process $co;" \
           "makensis /S: wineserver $sn (reads/requests $rn), process $cn"
    fi
  done
done
rm -rf "${drive_c:?}/onesetup-bench-ours" "${drive_c:?}/onesetup-bench-nsis" "${drive_c:?}/onesetup-bench-out"
echo "machine load after: $(uptime | sed 's/.*load/load/')"
