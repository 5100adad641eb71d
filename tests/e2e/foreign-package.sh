#!/usr/bin/env bash
# An installer whose package none of our code wrote: the archive comes from Info-ZIP (`zip -r`,
# deflated, with its own extra fields), and the package around it, markers and seal, is composed by
# a short Python program written from the package format alone. `onesetup-pack embed` only adds it
# to the stub. The installer must accept the seal, install every file byte for byte with the
# archive's times, and start the program; `inspect` must read the same package back.
# With FOREIGN_ZIP64=1 (foreign-package-zip64.sh) the archive has zip64 records in every header and
# a zip64 end record (`zip -fz`).
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require zip python3
if [ "${FOREIGN_ZIP64:-}" = 1 ]; then zip_options=(-fz) run_name=foreign-package-zip64; else zip_options=() run_name=foreign-package; fi
e2e_begin "$run_name"

software="ForeignApp"
licence_title="外来安装包许可协议"
agreement_title="安装外来安装包"
payload="$work/payload"
mkdir -p "$payload/$software/docs/deep" "$payload/$software/data"
cp "$demo_app" "$payload/$software/DemoApp.exe"
printf 'readme\r\n' >"$payload/$software/docs/readme.txt"
printf 'deep file\n' >"$payload/$software/docs/deep/note.txt"
head -c 300000 /dev/urandom >"$payload/$software/data/random.bin"
: >"$payload/$software/data/empty.txt"
# A fixed time for every file, so that the installed times can be checked against it.
find "$payload" -exec env TZ=UTC touch -d '2021-06-15 10:20:30' {} +
(cd "$payload" && TZ=UTC zip -qr "${zip_options[@]}" "$work/archive.zip" "$software")

# The package: each field between its markers (code page 936), then the seal of the install data:
# three chained MD5 digests with the salt of config/seal-salt.hex.
seal=$(python3 - "$work/archive.zip" "$root/config/seal-salt.hex" "$work/package.bin" <<PY
import hashlib, sys
archive = open(sys.argv[1], 'rb').read()
salt = bytes.fromhex(''.join(open(sys.argv[2]).read().split()))
assert len(salt) == 79

def field(name, content):
    return b'<' + name.encode('gbk') + b'>' + content + b'</' + name.encode('gbk') + b'>'

data = b''.join([
    field('安装程序文件', archive),
    field('许可协议标题', '$licence_title'.encode('gbk')),
    field('许可协议内容', '外来许可协议正文'.encode('gbk')),
    field('安装协议标题', '$agreement_title'.encode('gbk')),
    field('安装协议内容', '外来安装协议正文'.encode('gbk')),
    field('安装后运行', b'$software\\\\DemoApp.exe --from foreign-package'),
    field('软件名称', b'$software'),
])

def md5hex(b):
    return hashlib.md5(b).hexdigest()

d1 = md5hex(data)
a = salt + (d1 + d1[-6:]).encode()
d2 = md5hex(a)
a += (d2 + d2).encode()
d3 = md5hex(a)
seal = d1[-6:] + d2[-10:] + d3 + d3[-6:]
assert len(seal) == 54
package = field('安装数据', data) + field('完整性校验', seal.encode())
open(sys.argv[3], 'wb').write(package)
print(seal)
PY
)

"$pack" embed "$work/package.bin" -o "$work/setup.exe" --stub "$root/$windows_build/onesetup-stub.exe" -q
inspected=$("$pack" inspect "$work/setup.exe" 2>&1 || true)
printf '%s\n' "$inspected" >"$work/inspect.txt"
check "inspect finds the seal matching" grep -q "^seal: matches (stored $seal," <<<"$inspected"
check "inspect reads the software name" grep -q "^software_name: $software$" <<<"$inspected"
check "inspect lists the archive's deep entry" grep -q "$software/docs/deep/note.txt" <<<"$inspected"

start_installer "$work/setup.exe"
wait_window "$licence_title"
same "licence page shows the licence text" '外来许可协议正文' "$(control_text "$licence_title" $id_text_area)"
click_at "$licence_title" "接 受"
wait_window "$agreement_title"
folder=$(control_text "$agreement_title" $id_folder_box)
click_at "$agreement_title" "安 装"
wait_installer 120
same "installer exit code" 0 "$installer_code"

folder_unix=$(host_path "$folder")
installed="$folder_unix/$software"
check_installed_files "$payload" "$folder_unix"
check "the nested folders exist" test -d "$installed/docs/deep"
same "an installed file has the archive's modification time" "2021-06-15 10:20:30" \
  "$(TZ=UTC date -r "$installed/docs/readme.txt" '+%Y-%m-%d %H:%M:%S')"
check "the temporary archive is gone" [ ! -e "$folder_unix/${software}安装包文件.zip" ]
for _ in $(seq 50); do [ -s "$installed/received-arguments.txt" ] && break; sleep 0.2; done
same_command_line "the installed program's command line" "${folder%\\}\\$software\\DemoApp.exe" "--from foreign-package" \
  "$(tr -d '\r\n' <"$installed/received-arguments.txt" 2>/dev/null || true)"
driver window "onesetup 演示" --timeout 10000 close >/dev/null || true

e2e_end
