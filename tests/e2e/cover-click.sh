#!/usr/bin/env bash
# A click on the cover picture opens the installer's fixed web address in the browser: on the
# licence page, on the install page and during the pause before unpacking. The installation then
# fails (a drive that does not exist), which opens the package's help address after them. Without a
# handler for web addresses, the ".htm" handler receives the address.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin cover-click

software="封面测试"
licence_title="封面测试许可协议"
agreement_title="安装封面测试"
help="https://onesetup.example/help/cover-click"
cover_address=$(sed -n 's/^ONESETUP_COVER_ADDRESS:STRING=//p' "$windows_build/CMakeCache.txt")
make_payload "$work/payload" "$software"
cp "$windows_build/examples/demo/package/cover.bmp" "$work/cover.bmp"
e2e_manifest "payload" \
  "cover = \"cover.bmp\"" \
  "run_after_install = \"$software\\\\DemoApp.exe\"" \
  "help_page_url = \"$help\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
register_browser
check "the build has a cover address ($cover_address)" test -n "$cover_address"

# click_cover TITLE: a click with the mouse in the middle of the cover picture.
click_cover() {
  local rect x y w h
  rect=$(driver window "$1" --timeout 20000 screen-rect-id $id_cover | sed -n 's/^screen-rect: //p')
  IFS=, read -r x y w h <<<"$rect"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
# wait_opened N: waits (generously) until the browser has been started N times.
wait_opened() {
  for _ in $(seq 100); do [ "$(wc -l <"$opened" 2>/dev/null || echo 0)" -ge "$1" ] && break; sleep 0.2; done
}
expected_open() { printf '"%s" "%s"\n' "$browser" "$1"; }

start_installer "$work/setup.exe"
wait_window "$licence_title"
shot licence-page-with-cover
click_cover "$licence_title"
wait_opened 1
same "licence page: the cover opens the fixed address" "$(expected_open "$cover_address")" "$(tr -d '\r' <"$opened")"

click_at "$licence_title" "接 受"
wait_window "$agreement_title"
click_cover "$agreement_title"
wait_opened 2
same "install page: the cover opens the fixed address" "$(expected_open "$cover_address")" \
  "$(tr -d '\r' <"$opened" | sed -n 2p)"

driver window "$agreement_title" set-text $id_folder_box 'Q:\无此盘' >/dev/null
click_at "$agreement_title" "安 装"
click_cover "$agreement_title"
wait_opened 4
same "during the pause the cover opens the fixed address, then the failure opens the help address" \
  "$(expected_open "$cover_address")"$'\n'"$(expected_open "$help")" "$(tr -d '\r' <"$opened" | sed -n 3,4p)"
check "the installation failed after the pause" grep -q '正在提取文件失败！' <<<"$(control_text "$agreement_title" $id_text_area)"

click_at "$agreement_title" "取 消"
wait_installer 60
same "exit code after 取 消" 0 "$installer_code"

# Without a browser registered for web addresses the shell's "open" fails, and the installer runs
# the ".htm" handler's command instead: the command cut before its "%1", then a blank and the
# address in quotes (so here two blanks stand before it).
cmake/wine-run reg delete 'HKCR\https' /f >/dev/null 2>&1
cmake/wine-run reg delete 'HKCR\http' /f >/dev/null 2>&1
rm -f "$opened"
start_installer "$work/setup.exe"
wait_window "$licence_title"
click_cover "$licence_title"
wait_opened 1
same "no protocol handler: the cover address goes to the .htm handler" "\"$browser\" --htm  \"$cover_address\"" \
  "$(tr -d '\r' <"$opened" 2>/dev/null)"
click_at "$licence_title" "拒 绝"
wait_installer 60
same "exit code after 拒 绝" 0 "$installer_code"

e2e_end
