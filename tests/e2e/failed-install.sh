#!/usr/bin/env bash
# Failed installations: the archive cannot be written (a folder sits at the archive's path, or the
# folder is on a drive that does not exist) or cannot be extracted (a file sits where the software's
# folder must go). Each time the log ends in the failure lines, the package's help address reaches
# the web browser, "安 装" stays disabled and "取 消" leaves with exit code 0. Without a help address
# nothing is opened.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require zip python3
e2e_begin failed-install

software="失败测试"
licence_title="失败测试许可协议"
agreement_title="安装失败测试"
help="https://onesetup.example/help/install-failed?case=e2e"
make_payload "$work/payload" "$software"
manifest() {  # manifest HELP_ADDRESS
  e2e_manifest "payload" \
    "run_after_install = \"$software\\\\DemoApp.exe\"" \
    "help_page_url = \"$1\""
}
manifest "$help" >"$work/manifest.toml"
manifest "" >"$work/manifest-without-help.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
build_installer "$work/manifest-without-help.toml" "$work/setup-without-help.exe"

register_browser

hints_for "$help"
# A folder where the archive file must go: the write fails, whoever runs the installer.
mkdir -p "$drive_c/目标甲/${software}安装包文件.zip"
failed_install_case archive-path-is-a-folder "$work/setup.exe" 'C:\目标甲' "$help" \
  "正在准备安装。。。" "正在提取文件失败！" "${hints[@]}"
same "archive-path-is-a-folder: nothing else written" "${software}安装包文件.zip" "$(ls -A "$drive_c/目标甲")"

# A drive that does not exist (the prefix has C: and Z: only).
failed_install_case missing-drive "$work/setup.exe" 'Q:\无此盘\目标' "$help" \
  "正在准备安装。。。" "正在提取文件失败！" "${hints[@]}"

# The archive is written, but a file sits where the software's folder must be created.
mkdir -p "$drive_c/目标丙"
echo "a file in the way" >"$drive_c/目标丙/$software"
failed_install_case software-folder-is-a-file "$work/setup.exe" 'C:\目标丙\' "$help" \
  "正在准备安装。。。" "正在提取文件。。。" "正在解压文件。。。" "正在解压文件失败！错误代码：0" "${hints[@]}"
check "software-folder-is-a-file: the archive was deleted" test ! -e "$drive_c/目标丙/${software}安装包文件.zip"
same "software-folder-is-a-file: the file in the way is untouched" "a file in the way" "$(cat "$drive_c/目标丙/$software")"

# Packages composed without the builder, which refuses such fields.
(cd "$work/payload" && zip -qr "$work/archive.zip" "$software")
foreign() {  # foreign OUTPUT SOFTWARE_NAME HELP_ADDRESS
  compose_installer "$1" "$work/archive.zip" "软件名称=$2" "安装出错打开指定网页=$3" "许可协议标题=$licence_title" \
    "许可协议内容=许可协议" "安装协议标题=$agreement_title" "安装协议内容=安装协议" "安装后运行=$2\\DemoApp.exe"
}

# Software names that are no plain file name: the archive would go to the parent folder, or into a
# stream of a file "x". The write fails; nothing appears in the folder or beside it.
mkdir -p "$drive_c/目标丁"
for bad_name in '..\上级' 'x:流'; do
  foreign "$work/setup-name.exe" "$bad_name" "$help"
  failed_install_case "software name $bad_name" "$work/setup-name.exe" 'C:\目标丁' "$help" \
    "正在准备安装。。。" "正在提取文件失败！" "${hints[@]}"
  same "software name $bad_name: nothing in the folder" "" "$(ls -A "$drive_c/目标丁")"
  same "software name $bad_name: no archive anywhere" "" "$(find "$drive_c" -type f -name '*安装包文件.zip*' 2>/dev/null)"
done

# Help addresses: the scheme is read in any case; a program's name beside the installer and an
# ftp address (which only the ".htm" handler would take) are not opened.
cp "$root/$windows_build/tests/e2e/record-web-address.exe" "$work/help-page.exe"
rm -f "$work/opened-addresses.txt"
for case in 'upper-case-scheme HTTPS://OneSetup.Example/Help?Case=Upper' 'program-beside help-page.exe' \
  'ftp-scheme ftp://onesetup.example/help'; do
  label=${case%% *} address=${case#* }
  foreign "$work/setup-address.exe" "$software" "$address"
  hints_for "$address"
  expected_open=""
  case "$address" in HTTPS://*) expected_open=$address ;; esac
  failed_install_case "help address $label" "$work/setup-address.exe" 'Q:\无此盘' "$expected_open" \
    "正在准备安装。。。" "正在提取文件失败！" "${hints[@]}"
done
check "the program named as help address was not started" test ! -e "$work/opened-addresses.txt"

hints_for ""
failed_install_case without-help-address "$work/setup-without-help.exe" 'Q:\无此盘' "" \
  "正在准备安装。。。" "正在提取文件失败！" "${hints[@]}"

e2e_end
