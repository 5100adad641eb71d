#!/usr/bin/env bash
# onesetup-pack.exe under Wine writes the same installer, byte for byte, as the host's builder, for
# each compression: its file layer (appends gathered and written in steps, headers completed in
# place, a deflated entry cut back and stored, the file read back for the seal and the checksum, the
# solid archive's stored zip in a temporary file read from several threads) is the one it ships.
#
#   same_bytes_test.sh ONESETUP-PACK.EXE HOST-ONESETUP-PACK STUB.EXE PROGRAM.EXE SOURCE-FOLDER
# (PROGRAM.EXE: any small program without the package's markers, for the x86 blocks)
set -euo pipefail
pack=$1
host_pack=$2
stub=$3
program=$4
source=$5

fail() { echo "FAILED: $1"; exit 1; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
[ -x "$host_pack" ] || fail "the host's builder $host_pack is not built (cmake --build --preset host)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project/payload/Demo/data"
printf 'software_name = "Demo"\npayload = "payload"\nlicense_text = "L"\n' >"$work/project/setup.toml"
# Random bytes past the output's 4 MiB steps: deflated, found larger, cut back and stored.
head -c $((6 << 20)) /dev/urandom >"$work/project/payload/Demo/data/noise.bin"
seq 1 400000 >"$work/project/payload/Demo/data/numbers.txt"
# Machine code for the solid archive's x86 blocks.
cp "$program" "$work/project/payload/Demo/Demo.exe"
for i in $(seq 1 40); do printf 'small %d\n' "$i" >"$work/project/payload/Demo/data/s$i.txt"; done

export SOURCE_DATE_EPOCH=1700000000
for compression in deflate stored lzma; do
  "$host_pack" build "$work/project/setup.toml" -o "$work/host-$compression.exe" --stub "$stub" \
    --compression "$compression" -q 2>/dev/null || fail "the host's builder failed ($compression)"
  "$source/cmake/wine-run" "$pack" build "$(windows_path "$work/project/setup.toml")" \
    -o "$(windows_path "$work/wine-$compression.exe")" --stub "$(windows_path "$stub")" \
    --compression "$compression" -q 2>/dev/null || fail "onesetup-pack.exe failed ($compression)"
  cmp "$work/host-$compression.exe" "$work/wine-$compression.exe" ||
    fail "the installers differ ($compression)"
  echo "same bytes ($compression): $(stat -c %s "$work/host-$compression.exe") bytes"
done
leftover=$(find "$work" -name '*.partial*')
[ -z "$leftover" ] || fail "temporary files left: $leftover"
echo "all checks passed"
