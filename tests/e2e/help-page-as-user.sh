#!/usr/bin/env bash
# The help page after a failed installation, opened for the user. Wine gives every process the
# elevated half of a split token (TokenElevationTypeFull), as Windows gives an administrator's
# installer after the elevation prompt, so the installer has the desktop's shell (Wine's
# explorer.exe) start the browser. The browser records who started it and in which folder: the
# desktop's shell, in the installer's own folder. When no handler for web addresses is registered,
# the ".htm" command is used, here a REG_EXPAND_SZ value that names the browser through
# %SystemDrive%; it runs once expanded, again through the desktop's shell.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin help-page-as-user

software="帮助测试"
licence_title="帮助测试许可协议"
agreement_title="安装帮助测试"
help="https://onesetup.example/help/as-user"
make_payload "$work/payload" "$software"
e2e_manifest "payload" \
  "run_after_install = \"$software\\\\DemoApp.exe\"" \
  "help_page_url = \"$help\"" \
  "" \
  "[shortcut]" \
  "target = \"$software\\\\DemoApp.exe\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
register_browser
opened_by="$(dirname "$opened")/opened-by.txt"
installer_folder=$(windows_path "$work")

# failed_install CASE: installs onto a drive that does not exist, waits for the browser's record,
# and leaves with 取 消.
failed_install() {
  local case=$1 text=""
  rm -f "$opened" "$opened_by"
  start_installer "$work/setup.exe"
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
  driver window "$agreement_title" set-text "$id_folder_box" 'Q:\无此盘\目标' >/dev/null
  click_at "$agreement_title" "安 装"
  for _ in $(seq 300); do
    text=$(control_text "$agreement_title" "$id_text_area" || true)
    case "$text" in *"点击 [取消] 退出本次安装。"*) break ;; esac
    sleep 0.1
  done
  for _ in $(seq 100); do [ -s "$opened" ] && break; sleep 0.2; done
  shot "$case"
  click_at "$agreement_title" "取 消"
  wait_installer 60
  same "$case: exit code after 取 消" 0 "$installer_code"
}

failed_install web-address
same "web-address: the browser was asked to open the help address" "\"$browser\" \"$help\"" \
  "$(tr -d '\r' <"$opened" 2>/dev/null)"
same "web-address: started by the desktop's shell, in the installer's folder" "explorer.exe|$installer_folder" \
  "$(tr -d '\r' <"$opened_by" 2>/dev/null)"

# No handler for web addresses: the shell's "open" fails both ways, and the ".htm" command runs.
for protocol in http https; do
  cmake/wine-run reg delete "HKCR\\$protocol" /f >/dev/null 2>&1 || true
done
cmake/wine-run reg add 'HKCR\htmlfile\shell\open\command' /ve /t REG_EXPAND_SZ \
  /d '"%SystemDrive%\e2e-browser\record-web-address.exe" --htm "%1"' /f >/dev/null 2>&1
failed_install htm-command
# The command is cut before "%1", its blank kept, and one blank and the quoted address are added.
same "htm-command: the expanded command got the help address" "\"$browser\" --htm  \"$help\"" \
  "$(tr -d '\r' <"$opened" 2>/dev/null)"
same "htm-command: started by the desktop's shell, in the installer's folder" "explorer.exe|$installer_folder" \
  "$(tr -d '\r' <"$opened_by" 2>/dev/null)"

e2e_end
