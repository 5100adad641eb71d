#!/usr/bin/env bash
# Solid packages (compression = "lzma": the payload's entries stored in one zip, compressed together
# as one .xz stream) through the pages of the real installer:
# - one built by onesetup-pack installs byte for byte with its times, over a fresh folder and then
#   over that installation (a read-only file, a file that shrinks);
# - one composed without our code (Info-ZIP `zip -0`, then `xz --x86`) installs byte for byte;
# - one whose stream is damaged fails with the failure lines and the help page, leaves no temporary
#   archive and writes nothing outside the destination;
# - one whose stream holds a zip without an entry fails with the same lines as such a zip does.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require zip xz python3
e2e_begin solid-package

software="固实测试"
licence_title="固实测试许可协议"
agreement_title="安装固实测试"
help="https://onesetup.example/help/solid?case=e2e"
payload="$work/payload"
make_payload "$payload" "$software"
# Machine code (the x86 filter's block), a name whose second byte is 0x5C ("淺" is 9C 5C) and a
# folder of Chinese-named text files that repeat each other (the solid stream's strength).
cp "$demo_app" "$payload/$software/数据/Second.exe"
printf 'trail byte\r\n' >"$payload/$software/数据/淺.txt"
mkdir -p "$payload/$software/文档"
for i in 1 2 3 4 5 6; do seq 1 4000 | sed "s/^/第$i份 /" >"$payload/$software/文档/说明$i.txt"; done
find "$payload" -exec env TZ=UTC touch -d '2022-03-04 05:06:08' {} +

e2e_manifest "payload" \
  "run_after_install = \"$software\\\\DemoApp.exe --solid\"" \
  "help_page_url = \"$help\"" \
  "compression = \"lzma\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
inspected=$("$pack" inspect "$work/setup.exe" 2>&1 || true)
printf '%s\n' "$inspected" >"$work/inspect.txt"
check "inspect names the solid method" grep -qi "lzma" <<<"$inspected"
check "inspect lists an inner entry" grep -q "$software/文档/说明3.txt" <<<"$inspected"

# install_through_pages INSTALLER FOLDER: accepts, writes FOLDER into the folder box, installs and
# waits for the installer to end.
install_through_pages() {
  start_installer "$1"
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
  driver window "$agreement_title" set-text $id_folder_box "$2" >/dev/null
  click_at "$agreement_title" "安 装"
  wait_installer 300
  driver window "onesetup 演示" --timeout 10000 close >/dev/null || true
}

folder_unix=$(host_path 'C:\固实目标')
mkdir -p "$folder_unix"
install_through_pages "$work/setup.exe" 'C:\固实目标'
same "fresh: installer exit code" 0 "$installer_code"
check_installed_files "$payload" "$folder_unix"
same "fresh: an installed file has the package's time" "2022-03-04 05:06:08" \
  "$(TZ=UTC date -r "$folder_unix/$software/文档/说明3.txt" '+%Y-%m-%d %H:%M:%S')"
check "fresh: the temporary archive is gone" test ! -e "$folder_unix/${software}安装包文件.zip"
check "fresh: the program was started" test -s "$folder_unix/$software/received-arguments.txt"

# Over the installation: a read-only file and a file longer than the package's are replaced.
chmod a-w "$folder_unix/$software/readme.txt"
head -c 200000 /dev/urandom >"$folder_unix/$software/数据/淺.txt"
rm -f "$folder_unix/$software/received-arguments.txt"
install_through_pages "$work/setup.exe" 'C:\固实目标'
same "over an installation: installer exit code" 0 "$installer_code"
check_installed_files "$payload" "$folder_unix"

# A package none of our code wrote: Info-ZIP's stored archive (its own extra fields, a folder's
# entry before its contents), compressed by the xz program, sealed by compose_installer. The
# installer's archives name their entries in code page 936: Info-ZIP takes the names as the file
# system holds them, so it zips a copy of the payload whose names are those bytes.
python3 - "$payload" "$work/payload-936" <<'PY'
import os, shutil, sys
source, target = sys.argv[1], os.fsencode(sys.argv[2])
for base, folders, files in os.walk(source):
    relative = os.path.relpath(base, source)
    here = target if relative == '.' else os.path.join(target, relative.encode('gbk'))
    os.makedirs(here, exist_ok=True)
    for name in files:
        shutil.copy2(os.path.join(base, name), os.path.join(here, name.encode('gbk')))
    shutil.copystat(base, here)
PY
(cd "$work/payload-936" && LC_ALL=C TZ=UTC zip -qr0 "$work/stored.zip" "$(printf '%s' "$software" | iconv -f UTF-8 -t GBK)")
xz -c --x86 --lzma2=preset=6 "$work/stored.zip" >"$work/stored.zip.xz"
foreign() {  # foreign OUTPUT STREAM
  compose_installer "$1" "$2" "软件名称=$software" "安装出错打开指定网页=$help" "许可协议标题=$licence_title" \
    "许可协议内容=许可协议" "安装协议标题=$agreement_title" "安装协议内容=安装协议" "安装后运行=$software\\DemoApp.exe"
}
foreign "$work/setup-foreign.exe" "$work/stored.zip.xz"
foreign_unix=$(host_path 'C:\外来固实')
mkdir -p "$foreign_unix"
install_through_pages "$work/setup-foreign.exe" 'C:\外来固实'
same "foreign: installer exit code" 0 "$installer_code"
check_installed_files "$payload" "$foreign_unix"

# The same stream with one byte flipped in the middle of its compressed data.
python3 - "$work/stored.zip.xz" "$work/damaged.xz" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[len(data) // 2] ^= 0x55
open(sys.argv[2], 'wb').write(data)
PY
foreign "$work/setup-damaged.exe" "$work/damaged.xz"
register_browser
hints_for "$help"
mkdir -p "$drive_c/损坏目标"
rm -f "$desktop/$software.lnk"  # left by the installations above
before=$(cd "$drive_c" && find . -path ./损坏目标 -prune -o -path ./users -prune -o -path ./windows -prune -o -path ./e2e-browser -prune -o -print | sort)
failed_install_case damaged-stream "$work/setup-damaged.exe" 'C:\损坏目标' "$help" \
  "正在准备安装。。。" "正在提取文件。。。" "正在解压文件。。。" "正在解压文件失败！错误代码：0" "${hints[@]}"
check "damaged: the temporary archive is gone" test ! -e "$drive_c/损坏目标/${software}安装包文件.zip"
same "damaged: nothing written outside the destination" "$before" \
  "$(cd "$drive_c" && find . -path ./损坏目标 -prune -o -path ./users -prune -o -path ./windows -prune -o -path ./e2e-browser -prune -o -print | sort)"

# Archives without an entry, a zip of nothing but its end record and that zip in a stream: neither
# is a successful installation of nothing, both fail with the same lines.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").close()' "$work/empty.zip"
xz -c "$work/empty.zip" >"$work/empty.xz"
mkdir -p "$drive_c/空包目标"
for empty in empty.zip empty.xz; do
  foreign "$work/setup-$empty.exe" "$work/$empty"
  failed_install_case "no entry ($empty)" "$work/setup-$empty.exe" 'C:\空包目标' "$help" \
    "正在准备安装。。。" "正在提取文件。。。" "正在解压文件。。。" "正在解压文件失败！错误代码：0" "${hints[@]}"
  same "no entry ($empty): nothing left in the folder" "" "$(ls -A "$drive_c/空包目标")"
done

e2e_end
