#!/usr/bin/env bash
# Solid compression benchmark: one table of what a packager compares when choosing
# compression = "lzma", beside makensis with `SetCompressor /SOLID lzma` on the same payload.
#
# Payloads: real Windows binaries (the first 150 MB by name of the i386 DLLs that Debian's wine
# package installs; skipped when they are not there) and the 2,000-file mixed payload of
# bench/pack/run-bench (text, structured binary, random bytes). For each:
# - installer size, ours / makensis /SOLID lzma;
# - builder wall time, `onesetup-pack build` / makensis (best of 3);
# - the whole installation step under Wine, per Windows build (the 32-bit build is run through
#   qemu-i386 where the kernel runs no 32-bit programs, and marked "emulated"): our archive written
#   and extracted as UnpackArchive does (bench_extract_win --unpack) against the makensis
#   installer of the same architecture run with /S, into a fresh folder and over the installation
#   (best of 3), and our extraction's peak private memory.
# Ratios are ours / theirs from the same run. The machine's load is printed before and after.
# Nothing is asserted.
#
#   bench/solid/run.sh [HOST_BUILD_DIR [WINDOWS_BUILD_DIR...]]   (default: build/host, build/windows build/windows64)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$(dirname "$here")")
host_build=$(cd "${1:-$root/build/host}" && pwd)
[ $# -gt 0 ] && shift
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/windows" "$root/build/windows64")
work=$host_build/bench-solid
mkdir -p "$work"
prefix=${ONESETUP_WINEPREFIX:-$root/build/wineprefix}
drive_c=$prefix/drive_c
pack=$host_build/pack/onesetup-pack
runs=${ONESETUP_BENCH_RUNS:-3}
# ONESETUP_BENCH_PAYLOADS="wine mixed" (the default) chooses the payloads.
wanted=${ONESETUP_BENCH_PAYLOADS:-wine mixed}

now() { date +%s.%N; }
best_of() { python3 -c "import sys; print('%.2f' % min(map(float, sys.argv[1:])))" "$@"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
row() { printf '%-72s %12s %12s %6s\n' "$@"; }
winpath() { echo "Z:$1" | tr / '\\'; }
timed() {  # timed COMMAND...: wall seconds of one run
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  python3 -c "print('%.3f' % ($end - $start))"
}

cmake --build "$host_build" --target onesetup-pack -j2 >/dev/null
for b in "${builds[@]}"; do [ -d "$b" ] && cmake --build "$b" --target bench_extract_win -j2 >/dev/null; done

# The payloads, made once.
wine_dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
payloads=()
if [ -d "$wine_dlls" ] && [[ " $wanted " == *" wine "* ]]; then
  if [ ! -f "$work/wine.done" ]; then
    rm -rf "$work/wine" && mkdir -p "$work/wine/payload/Bench"
    total=0
    for file in $(LC_ALL=C ls "$wine_dlls"); do
      cp "$wine_dlls/$file" "$work/wine/payload/Bench/"
      total=$((total + $(stat -c %s "$wine_dlls/$file")))
      [ "$total" -ge 150000000 ] && break
    done
    touch "$work/wine.done"
  fi
  payloads+=(wine)
fi
if [[ " $wanted " == *" mixed "* ]] && [ ! -f "$work/mixed.done" ]; then
  python3 - "$root/bench/pack/run-bench" "$work/mixed" <<'PY'
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("run_bench", sys.argv[1])
found = importlib.util.spec_from_loader("run_bench", loader)
module = importlib.util.module_from_spec(found)
loader.exec_module(module)
module.make_payload(sys.argv[2], 100, 2000)
PY
  touch "$work/mixed.done"
fi
[[ " $wanted " == *" mixed "* ]] && payloads+=(mixed)

echo "machine: $(nproc) processors; load before: $(uptime | sed 's/.*load average: //')"
echo "stub: $(stat -c %s "${builds[0]}/onesetup-stub.exe" 2>/dev/null || echo '?') bytes (${builds[0]##*/})"
row "" "ours" "makensis" "ratio"
for name in "${payloads[@]}"; do
  dir=$work/$name
  read -r files bytes < <(find "$dir/payload" -type f -printf '%s\n' | awk '{n++; t+=$1} END {print n, t}')
  echo "payload $name: $files files, $bytes bytes"
  first=$(cd "$dir/payload" && find Bench -type f | LC_ALL=C sort | head -n 1)
  cat >"$dir/bench.toml" <<EOF
software_name = "Bench"
payload = "payload"
compression = "lzma"
shortcut = { target = '${first//\//\\}' }
EOF
  for arch in x86 amd64; do
    cat >"$dir/solid-$arch.nsi" <<NSI
Unicode true
Target $arch-unicode
SetCompressor /SOLID lzma
Name "bench"
OutFile "nsis-solid-$arch.exe"
InstallDir "C:\onesetup-bench-nsis"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "payload/*"
SectionEnd
NSI
  done
  ours_t=() nsis_t=()
  for _ in $(seq "$runs"); do
    rm -f "$dir/lzma.exe" "$dir/nsis-solid-x86.exe"
    ours_t+=("$(cd "$dir" && SOURCE_DATE_EPOCH=1700000000 timed "$pack" build bench.toml -q -o lzma.exe)")
    nsis_t+=("$(cd "$dir" && timed makensis -V1 solid-x86.nsi)")
  done
  (cd "$dir" && makensis -V1 solid-amd64.nsi >/dev/null && "$pack" build bench.toml -q --set compression=deflate -o deflate.exe)
  ours=$(stat -c %s "$dir/lzma.exe") theirs=$(stat -c %s "$dir/nsis-solid-x86.exe")
  row "$name: installer bytes, lzma / makensis /SOLID lzma" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
  row "$name: installer bytes, deflate (level 6) / makensis /SOLID lzma" "$(stat -c %s "$dir/deflate.exe")" \
    "$theirs" "$(ratio "$(stat -c %s "$dir/deflate.exe")" "$theirs")"
  o=$(best_of "${ours_t[@]}") t=$(best_of "${nsis_t[@]}")
  row "$name: builder wall seconds, lzma / makensis /SOLID lzma" "$o" "$t" "$(ratio "$o" "$t")"

  "$pack" inspect "$dir/lzma.exe" --field archive >"$dir/archive.xz"
  for b in "${builds[@]}"; do
    [ -d "$b" ] || continue
    case "$b" in *64*) arch=amd64 label="x86-64" ;; *) arch=x86 label="32-bit emulated" ;; esac
    exe=$b/bench/install/bench_extract_win.exe
    nsis=$dir/nsis-solid-$arch.exe
    alone=$("$root/cmake/wine-run" "$exe" "$(winpath "$dir/archive.xz")" 'C:\onesetup-bench-out' 1 | tr -d '\r')
    rm -rf "${drive_c:?}/onesetup-bench-out"
    echo "  $name, $label, extraction alone: $alone"
    for mode in fresh overwrite; do
      ours_t=() nsis_t=()
      for _ in $(seq "$runs"); do
        rm -rf "${drive_c:?}/onesetup-bench-ours" "${drive_c:?}/onesetup-bench-nsis"
        if [ "$mode" = overwrite ]; then
          "$root/cmake/wine-run" "$exe" --unpack "$(winpath "$dir/archive.xz")" 'C:\onesetup-bench-ours' 1 >/dev/null
          "$root/cmake/wine-run" "$nsis" /S >/dev/null
        fi
        ours_t+=("$(timed "$root/cmake/wine-run" "$exe" --unpack "$(winpath "$dir/archive.xz")" 'C:\onesetup-bench-ours' 1)")
        nsis_t+=("$(timed "$root/cmake/wine-run" "$nsis" /S)")
      done
      if ! diff -rq "$dir/payload" "$drive_c/onesetup-bench-ours" >/dev/null; then
        echo "  $name, $label, $mode: OUR INSTALLATION DIFFERS FROM THE PAYLOAD"
      fi
      o=$(best_of "${ours_t[@]}") t=$(best_of "${nsis_t[@]}")
      row "$name, $label: installation step seconds / makensis /S, $mode" "$o" "$t" "$(ratio "$o" "$t")"
    done
  done
  rm -rf "${drive_c:?}/onesetup-bench-ours" "${drive_c:?}/onesetup-bench-nsis"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
