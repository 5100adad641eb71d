#!/usr/bin/env bash
# An installer as a file manager meets it, under Wine: built by `onesetup-pack build` with an icon
# of four sizes (each its own colour; together too large for the stub's resource section, which
# grows and moves the relocations), version keys and a signature by a throwaway certificate.
# Our probe reads the version information (GetFileVersionInfoW, VerQueryValueW) and the icon
# (ExtractIconExW and the first icon group); osslsigncode verifies the signature; the signed
# installer runs, finds its package and shows its licence page; a changed byte fails verification.
# Exits 77 (skipped) when the Windows side or a tool is missing.
#
#   wine_file_properties_test.sh ONESETUP-PACK SOURCE-FOLDER
set -euo pipefail
pack=$1
source=$2

. "$(dirname "${BASH_SOURCE[0]}")/wine_common.bash"
probe=$build/tests/windows/resources/file_properties_probe.exe
skip_unless_built "$stub" "$driver" "$probe"
for tool in openssl osslsigncode convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The certificate authority, and a code-signing certificate in a PKCS#12 file whose password is in a file.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Throwaway Test CA' \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -utf8 -subj '/CN=示例软件公司' 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > ext.cnf
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
    -extfile ext.cnf 2>/dev/null
  printf 'a throwaway password\n' > password.txt
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 -passout file:password.txt
)

# 128 pixels yellow, 48 green, 32 red, 16 blue: the colour shows which image the system picked.
convert -size 128x128 xc:'#ffff00' -size 48x48 xc:'#00ff00' -size 32x32 xc:'#ff0000' -size 16x16 xc:'#0000ff' \
  -define icon:format=bmp "$work/icon.ico"
"$pack" init "$work/project" --name 演示软件 --quiet
cat >> "$work/project/onesetup.toml" <<'TOML'
icon = "../icon.ico"
version = "3.1.4.1"
publisher = "示例软件公司"
description = "演示软件 安装程序"
copyright = "© 2026 示例软件公司"
product_name = "演示软件 专业版"
[signing]
pkcs12 = "../signer.p12"
password_file = "../password.txt"
TOML
"$pack" build "$work/project/onesetup.toml" -o "$work/setup.exe" --stub "$stub" --quiet \
  --set "license_title=演示软件许可协议 (signed)"

osslsigncode verify -in "$work/setup.exe" -CAfile "$work/ca.pem" >"$work/verify.txt" 2>&1 ||
  { cat "$work/verify.txt"; fail "the signature does not verify"; }

properties=$(timeout 120 "$source/cmake/wine-run" "$probe" "$(windows_path "$work/setup.exe")" 2>&1 | tr -d '\r')
echo "--- probe"
echo "$properties"
expect() { grep -qxF "$1" <<<"$properties" || fail "the probe did not read: $1"; }
expect 'version: 3.1.4.1 3.1.4.1'
expect 'translation: 0804 03A8'
expect 'translation: 0409 04B0'
for table in 080403A8 040904B0; do
  expect "text $table CompanyName: 示例软件公司"
  expect "text $table FileDescription: 演示软件 安装程序"
  expect "text $table FileVersion: 3.1.4.1"
  expect "text $table ProductVersion: 3.1.4.1"
  expect "text $table LegalCopyright: © 2026 示例软件公司"
  expect "text $table ProductName: 演示软件 专业版"
done
expect 'group: 128x128x32 48x48x32 32x32x32 16x16x32'
expect 'large: 32x32 rgb FF0000'
# Wine draws the small icon from the 32-pixel image, Windows from the 16-pixel one: either is ours.
grep -qxE 'small: 16x16 rgb (FF0000|0000FF)' <<<"$properties" || fail "the small icon is not the manifest's"

# The signed installer finds its package and accepts its seal: the licence page shows.
show_licence_page "$work/setup.exe"
grep -qxF 'window: 演示软件许可协议 (signed)' <<<"$output" || fail "the licence page of the signed installer did not show"
grep -qxF 'exit: 0' <<<"$output" || fail "the signed installer did not end with exit code 0"

# One byte changed after signing: verification fails.
cp "$work/setup.exe" "$work/changed.exe"
size=$(stat -c %s "$work/changed.exe")
printf '\x5A' | dd of="$work/changed.exe" bs=1 seek=$((size / 2)) conv=notrunc status=none
if osslsigncode verify -in "$work/changed.exe" -CAfile "$work/ca.pem" >/dev/null 2>&1; then
  cmp -s "$work/setup.exe" "$work/changed.exe" && fail "the byte was not changed"
  fail "a changed byte still verifies"
fi
echo "passed"
