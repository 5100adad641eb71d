#!/usr/bin/env bash
# onesetup-pack.exe under Wine inspects an installer whose solid archive is a tiny .xz stream whose
# index claims almost 4 GiB of data (every header, footer and check right but that claim): the
# 32-bit builder must not size memory by the claim (a std::string of that size is past its largest
# and ended the program through std::terminate), but decode, find the data damaged and say so in
# one line with exit code 1; `inspect --json` likewise, with the reason in its output.
#
#   hostile_stream_test.sh ONESETUP-PACK.EXE HOST-ONESETUP-PACK STUB.EXE SOURCE-FOLDER
set -euo pipefail
pack=$1
host_pack=$2
stub=$3
source=$4

fail() { echo "FAILED: $1"; exit 1; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
command -v python3 >/dev/null || { echo "SKIPPED: needs python3"; exit 77; }
[ -x "$host_pack" ] || fail "the host's builder $host_pack is not built (cmake --build --preset host)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stream: one block holding the byte "A" (an LZMA2 chunk stored as it is), an index that says
# the block decodes to 0xFFFFFFFF bytes. The package around it is sealed with the salt of
# config/seal-salt.hex, so that only the stream is at fault.
python3 - "$source/config/seal-salt.hex" "$work/package.bin" <<'PY'
import hashlib, struct, sys, zlib

def le32(value):
    return struct.pack('<I', value)

def vli(value):
    out = b''
    while value >= 0x80:
        out += bytes([0x80 | (value & 0x7F)])
        value >>= 7
    return out + bytes([value])

flags = b'\0\1'  # CRC32 checks
header = b'\x02\x00\x21\x01\x00\x00\x00\x00'  # 12 bytes, no sizes, LZMA2 with a 4 KiB dictionary
header += le32(zlib.crc32(header))
data = b'\x01\x00\x00A\x00'
block = header + data + b'\0' * 3 + le32(zlib.crc32(b'A'))
index = b'\0' + vli(1) + vli(len(header) + len(data) + 4) + vli(0xFFFFFFFF)
index += b'\0' * (-len(index) % 4)
index += le32(zlib.crc32(index))
footer = le32(len(index) // 4 - 1) + flags
stream = b'\xfd7zXZ\0' + flags + le32(zlib.crc32(flags)) + block + index + le32(zlib.crc32(footer)) + footer + b'YZ'

def field(name, content):
    return b'<' + name.encode('gbk') + b'>' + content + b'</' + name.encode('gbk') + b'>'

salt = bytes.fromhex(''.join(open(sys.argv[1]).read().split()))
data = field('安装程序文件', stream) + field('软件名称', b'Demo')
md5hex = lambda b: hashlib.md5(b).hexdigest()
d1 = md5hex(data)
a = salt + (d1 + d1[-6:]).encode()
d2 = md5hex(a)
a += (d2 + d2).encode()
d3 = md5hex(a)
seal = d1[-6:] + d2[-10:] + d3 + d3[-6:]
open(sys.argv[2], 'wb').write(field('安装数据', data) + field('完整性校验', seal.encode()))
PY
"$host_pack" embed "$work/package.bin" -o "$work/hostile.exe" --stub "$stub" -q || fail "embed failed"

for form in text json; do
  options=()
  [ "$form" = json ] && options=(--json)
  code=0
  "$source/cmake/wine-run" "$pack" inspect "$(windows_path "$work/hostile.exe")" "${options[@]}" \
    >"$work/out.txt" 2>"$work/err.txt" || code=$?
  # The Windows C library ends its lines in CR LF.
  tr -d '\r' <"$work/err.txt" >"$work/err-lines.txt"
  echo "--- $form: exit code $code"
  cat "$work/err-lines.txt"
  [ "$code" = 1 ] || fail "$form: exit code $code, not 1"
  if grep -q terminate "$work/err-lines.txt"; then fail "$form: ended through std::terminate"; fi
  if [ "$form" = text ]; then
    [ "$(wc -l <"$work/err-lines.txt")" = 1 ] || fail "text: not one line on stderr"
    grep -q "the archive's lzma stream cannot be decoded: damaged data at byte " "$work/err-lines.txt" ||
      fail "text: the line does not say that the data is damaged"
  else
    [ ! -s "$work/err-lines.txt" ] || fail "json: something on stderr"
    grep -q '"problem": "damaged data at byte ' "$work/out.txt" || fail "json: no damaged-data problem in the output"
  fi
done
echo "all checks passed"
