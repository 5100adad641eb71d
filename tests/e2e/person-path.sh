#!/usr/bin/env bash
# A person installs: the licence page, "接 受" clicked with the mouse, the install page with its
# layout and default folder, "安 装" clicked, a running copy of the program ended, the progress log
# line by line, the files on disk byte for byte, the desktop shortcut, the installed program
# started with its arguments, exit code 0. Screenshots of every step stay in build/e2e/person-path/.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin person-path

software="测试软件"
licence_title="测试软件许可协议"
agreement_title="安装测试软件"
make_payload "$work/payload" "$software"
printf '许可协议正文\n第二行\n' >"$work/license.txt"
printf '安装协议正文\n' >"$work/agreement.txt"
cat >"$work/manifest.toml" <<EOF
software_name = "$software"
payload = "payload"
license_title = "$licence_title"
license_file = "license.txt"
agreement_title = "$agreement_title"
agreement_file = "agreement.txt"
run_after_install = "$software\\\\DemoApp.exe --installed-by e2e 第二个参数"
processes_to_end = ["DemoApp.exe"]
help_page_url = "https://onesetup.example/help/e2e"

[shortcut]
target = "$software\\\\DemoApp.exe"
name = "测试软件快捷方式"
description = "端到端测试的快捷方式"
EOF
build_installer "$work/manifest.toml" "$work/setup.exe"

# A copy of the program already runs from elsewhere: the installer ends it (the package lists
# DemoApp.exe among the processes to end) before it unpacks.
mkdir -p "$drive_c/running"
cp "$demo_app" "$drive_c/running/DemoApp.exe"
cmake/wine-run 'C:\running\DemoApp.exe' --already-running >/dev/null 2>&1 &
running_job=$!
check "the program runs before the installation" driver window "onesetup 演示" --timeout 30000 screen-rect >/dev/null

start_installer "$work/setup.exe"
wait_window "$licence_title"
sleep 1
shot 1-licence-page
same "licence page shows the licence text" '许可协议正文\r\n第二行\r\n' "$(control_text "$licence_title" $id_text_area)"
same "licence page: text area 400x300 at (107,8)" "107,8,400,300|visible" \
  "$(control_line "$licence_title" $id_text_area | cut -d'|' -f4-5)"
same "licence page: folder panel hidden" hidden "$(control_line "$licence_title" $id_folder_panel | cut -d'|' -f5)"

# Follows the text area from now to the end of the installer, also after the window is hidden.
driver window "$licence_title" --timeout 20000 watch-text $id_text_area 180000 >"$work/watch.txt" &
watcher=$!
for _ in $(seq 200); do grep -q '^text: ' "$work/watch.txt" && break; sleep 0.1; done

click_at "$licence_title" "接 受"
wait_window "$agreement_title"
sleep 0.5
shot 2-install-page
controls=$(driver window "$agreement_title" controls)
printf '%s\n' "$controls" >"$work/install-page-controls.txt"
field() { grep "^control: [^|]*|$1|" <<<"$controls" | head -1 | cut -d'|' -f"$2"; }
same "install page: text area 400x216 at (107,8)" "107,8,400,216|visible" "$(field $id_text_area 4-5)"
same "install page: folder panel 400x84 at (107,224)" "107,224,400,84|visible" "$(field $id_folder_panel 4-5)"
same "install page: agreement text" '安装协议正文\r\n' "$(field $id_text_area 3)"
check "install page: buttons 安 装 and 取 消" grep -q "^control: Button|$id_install_button|安 装|.*|visible|enabled\$" <<<"$controls"
check "install page: button 取 消" grep -q "^control: Button|$id_cancel_button|取 消|.*|visible|enabled\$" <<<"$controls"
default_folder=$(field $id_folder_box 3)
# A 64-bit prefix has both standard folders; the second one wins.
same "install page: the default folder" 'C:\Program Files (x86)' "$default_folder"

click_at "$agreement_title" "安 装"
# During the 3000 ms pause: the first log line is there and "安 装" is already disabled. Read at
# once: a slow machine may take most of the pause to start the driver.
during=$(driver window "$agreement_title" controls)
shot 3-installing
check "installing: 安 装 disabled" grep -q "^control: Button|$id_install_button|安 装|.*|disabled\$" <<<"$during"
wait_installer
same "installer exit code" 0 "$installer_code"
wait_job "$running_job" 30
same "the program that ran before was ended with exit code 0" 0 "$job_code"
wait "$watcher" || true
sleep 1
shot 4-program-started

# The log, in order, as it was just before the window went.
expected_log=$(log_of "正在准备安装。。。" "正在提取文件。。。" "正在解压文件。。。" "正在解压完毕！" \
  "正在创建桌面快捷方式图标！" "安装成功！正在打开软件主程序！")
last_log=$(sed -n 's/^text: //p' "$work/watch.txt" | tail -1)
same "the log holds the six lines of a success, in order" "$expected_log" "$last_log"
# Every text the log showed was a beginning of that log: lines only ever added at the end.
while IFS= read -r seen; do
  seen=${seen#text: }
  case "$seen" in '许可协议正文'* | '安装协议正文'* | "") continue ;; esac
  [ "${expected_log#"$seen"}" != "$expected_log" ] || fail "a log state that is not a beginning of the log: $seen"
done < <(grep '^text: ' "$work/watch.txt")
check "the log went through more than one state" [ "$(grep -c '^text: 正在' "$work/watch.txt")" -ge 2 ]
check "the window was hidden after the last line" grep -q '^visible: false' "$work/watch.txt"

# The files: every payload file byte for byte, nothing else but the program's own record.
folder_unix=$(host_path "$default_folder")
installed="$folder_unix/$software"
check_installed_files "$work/payload" "$folder_unix"
extra=$(cd "$folder_unix" && find "$software" -type f ! -name received-arguments.txt | while read -r f; do
  [ -e "$work/payload/$f" ] || echo "$f"; done)
same "no files beyond the payload" "" "$extra"
check "the folders of the payload exist" test -d "$installed/数据/子目录" -a -d "$installed/docs"
check "the temporary archive is gone" [ ! -e "$folder_unix/${software}安装包文件.zip" ]

# The shortcut on the desktop of the prefix's user.
link="$desktop/测试软件快捷方式.lnk"
check "desktop shortcut $link" [ -f "$link" ]
same "the shortcut points at the installed program, SW_SHOW, no arguments or working folder" "target 5 0" \
  "$(link_facts "$link" "${default_folder%\\}\\$software\\DemoApp.exe" 2>&1)"
check "the shortcut has its description" grep -aq "$(printf '端到端测试的快捷方式' | iconv -f UTF-8 -t UTF-16LE)" "$link"

# The program was started with its arguments, from the installed folder.
received=$(tr -d '\r\n' <"$installed/received-arguments.txt" 2>/dev/null || true)
program="${default_folder%\\}\\$software\\DemoApp.exe"
arguments="--installed-by e2e 第二个参数"
same_command_line "the installed program's command line" "$program" "$arguments" "$received"
check "the installed program's window is open" driver window "onesetup 演示" --timeout 20000 close

e2e_end
