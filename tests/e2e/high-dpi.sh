#!/usr/bin/env bash
# The installer at 150 % (144 DPI, the prefix's LogPixels) as a person uses it: real key presses and
# clicks through the X server at the places of the scaled window. The window is 780 x 570 and its
# buttons 108 x 36; Tab and the space bar lead to the install page, a click on "安 装" installs.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin high-dpi
# Wine reads the DPI when a program starts.
cmake/wine-run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1

software="缩放测试"
licence_title="缩放测试许可协议"
agreement_title="安装缩放测试"
program_files="$drive_c/Program Files (x86)"
make_payload "$work/payload" "$software"
cp "$windows_build/examples/demo/package/cover.bmp" "$work/cover.bmp"
e2e_manifest "payload" \
  "cover = \"cover.bmp\"" \
  "run_after_install = \"$software\\\\DemoApp.exe\"" \
  "help_page_url = \"https://onesetup.example/help/high-dpi\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"

size_of() { cut -d, -f3,4 <<<"$1" | tr , x; }

start_installer "$work/setup.exe"
wait_window "$licence_title"
same "the window at 150 %" 780x570 "$(size_of "$(window_rect "$licence_title")")"
same "接 受 at 150 %" 108x36 \
  "$(size_of "$(driver window "$licence_title" --timeout 20000 screen-rect "接 受" | sed -n 's/^screen-rect: //p')")"
sleep 1
shot licence-page-150

same "first focus" "Button|拒 绝" "$(focus_of "$licence_title")"
press_keys "$licence_title" Tab
same "Tab from 拒 绝" "Button|接 受" "$(focus_of "$licence_title")"
press_keys "$licence_title" space
wait_window "$agreement_title"
ok "the space bar on 接 受 opened the install page"
same "install page: folder panel at (161,336) and 600 x 126" "161,336,600,126|visible" \
  "$(control_line "$agreement_title" $id_folder_panel | cut -d'|' -f4-5)"
sleep 0.5
shot install-page-150

click_at "$agreement_title" "安 装"
wait_installer
same "installer exit code" 0 "$installer_code"
check_installed_files "$work/payload" "$program_files"

e2e_end
