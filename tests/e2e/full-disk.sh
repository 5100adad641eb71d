#!/usr/bin/env bash
# A disk that fills up: drive E: of the prefix is a tmpfs of 300 KB. A package whose archive does
# not fit fails while the archive is written; a package whose archive fits but whose files do not
# fails while they are extracted. Each time the log ends in the failure lines, the help page opens,
# "安 装" stays disabled, "取 消" leaves with exit code 0, the temporary archive is gone from the
# drive and nothing outside the drive is touched.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin full-disk
mount_small_drive e 300

software="满盘测试"
licence_title="满盘测试许可协议"
agreement_title="安装满盘测试"
help="https://onesetup.example/help/disk-full"
# too-big: 600 KB that do not compress. expands: 100 KB that do not compress and 3 MB of zero bytes,
# an archive of about 100 KB that unpacks to 3.1 MB.
mkdir -p "$work/too-big/$software" "$work/expands/$software"
head -c 600000 /dev/urandom >"$work/too-big/$software/random.bin"
head -c 100000 /dev/urandom >"$work/expands/$software/random.bin"
head -c 3000000 /dev/zero >"$work/expands/$software/zeros.bin"
for payload in too-big expands; do
  e2e_manifest "$payload" \
    "run_after_install = \"$software\\\\random.bin\"" \
    "help_page_url = \"$help\"" >"$work/$payload.toml"
  build_installer "$work/$payload.toml" "$work/setup-$payload.exe"
done
register_browser
hints_for "$help"
# What changes on C: after this point, but for the browser's record and Wine's own folders.
touch "$work/start-mark"
changed_on_c() {
  (cd "$drive_c" && find . -newer "$work/start-mark" -not -path './e2e-browser*' -not -path './windows*' \
    -not -path './users/*/AppData*' -not -path './ProgramData*' | sort)
}

failed_install_case archive-does-not-fit "$work/setup-too-big.exe" 'E:\' "$help" \
  "正在准备安装。。。" "正在提取文件失败！" "${hints[@]}"
same "archive-does-not-fit: the partly written archive was removed, the drive is empty" "" \
  "$(on_small_drive ls -A "$small_drive")"

failed_install_case files-do-not-fit "$work/setup-expands.exe" 'E:\' "$help" \
  "正在准备安装。。。" "正在提取文件。。。" "正在解压文件。。。" "正在解压文件失败！错误代码：0" "${hints[@]}"
check "files-do-not-fit: the archive was removed" \
  on_small_drive test ! -e "$small_drive/${software}安装包文件.zip"
same "files-do-not-fit: only the software's folder is left on the drive" "$software" \
  "$(on_small_drive ls -A "$small_drive")"

same "nothing written on C: (no shortcut, no program)" "" "$(changed_on_c)"

e2e_end
