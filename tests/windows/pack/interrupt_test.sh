#!/usr/bin/env bash
# onesetup-pack.exe under Wine, interrupted (SIGINT, which Wine gives the program as Ctrl+C):
#  - while it zips a large payload, with its temporary file open: the file is removed;
#  - while the signer (a stand-in on the PATH that holds its output file open and waits) runs:
#    the signer is ended and its folder removed, and nothing named after the output is left.
#
#   interrupt_test.sh ONESETUP-PACK.EXE STUB.EXE STAND-IN.EXE SOURCE-FOLDER
set -euo pipefail
pack=$1
stub=$2
stand_in=$3
source=$4

fail() { echo "FAILED: $1"; exit 1; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project/payload/Demo" "$work/out" "$work/bin"
printf 'software_name = "Demo"\npayload = "payload"\ncompression_level = 9\n' >"$work/project/setup.toml"
head -c $((64 << 20)) /dev/urandom >"$work/project/payload/Demo/noise.bin"
cp "$stand_in" "$work/bin/osslsigncode.exe"

# run_until_interrupted WHEN-FILE ARGS...: runs the builder until WHEN-FILE's pattern matches a
# file under $work, then sends SIGINT to its process group, as Ctrl+C in a terminal does, and waits
# until every process of the group has ended. The group is its own (setsid): under the 32-bit
# build, Wine starts the program from start.exe, and both must get the signal. A program started in
# the background of a script ignores SIGINT: env gives it back.
run_until_interrupted() {
  local when=$1 pid
  shift
  setsid env --default-signal=INT WINEPATH="$(windows_path "$work/bin")" "$source/cmake/wine-run" "$pack" "$@" &
  pid=$!
  for _ in $(seq 1 1200); do
    compgen -G "$work/$when" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the builder ended before it was interrupted"
    sleep 0.05
  done
  compgen -G "$work/$when" >/dev/null || fail "no $when appeared"
  kill -INT -- "-$pid"
  wait "$pid" || true
  for _ in $(seq 1 600); do
    pgrep -g "$pid" >/dev/null || return 0
    sleep 0.05
  done
  fail "the builder's processes did not end"
}

# The prefix's wineserver and services run before the builder starts, outside its process group.
"$source/cmake/wine-run" cmd /c exit >/dev/null 2>&1 </dev/null || true

echo "--- interrupted while zipping"
run_until_interrupted 'out/setup.exe.*.partial' build "$(windows_path "$work/project/setup.toml")" \
  -o "$(windows_path "$work/out/setup.exe")" -q -j 1 --stub "$(windows_path "$stub")"
left=$(ls -A "$work/out")
[ -z "$left" ] || fail "left behind while zipping: $left"

echo "--- interrupted while signing"
"$source/cmake/wine-run" "$pack" embed "$(windows_path "$work/project/setup.toml")" \
  -o "$(windows_path "$work/out/setup.exe")" -q --stub "$(windows_path "$stub")"
printf 'not a certificate' >"$work/cert.p12"
ONESETUP_TEST_SIGNER_WAITS=1 run_until_interrupted 'bin/osslsigncode.exe.ran' sign \
  "$(windows_path "$work/out/setup.exe")" --pkcs12 "$(windows_path "$work/cert.p12")" \
  -o "$(windows_path "$work/out/signed.exe")" -q
left=$(ls -A "$work/out")
[ "$left" = setup.exe ] || { ls -laR "$work/out"; fail "left behind while signing: $left"; }
# The stand-in's process, as Wine shows it: its Windows command line. A zombie has ended.
signers() {
  local p state
  for p in $(pgrep -f 'osslsigncode sign'); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -qF "$(windows_path "$work")" || continue
    state=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | cut -c1)
    if [ -n "$state" ] && [ "$state" != Z ]; then echo "$p"; fi
  done
}
for _ in $(seq 1 100); do
  [ -z "$(signers)" ] && break
  sleep 0.05
done
running=$(signers)
if [ -n "$running" ]; then
  kill -KILL $running
  fail "the signer still ran after the builder ended"
fi
echo "passed"
