#!/usr/bin/env bash
# The keyboard as a person uses it: real key presses through the X server, handed by the system to
# the control that has the focus. Tab and the space bar lead through both pages and out with
# "取 消"; Enter presses nothing. Clicking "安 装" gives that button the focus and then disables it:
# the focus must stay on a control that takes keys, so that Esc and Tab still work during the
# 3000 ms pause before unpacking and after a failed installation. Every way out ends with exit
# code 0 and leaves nothing installed.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin keyboard

software="键盘测试"
licence_title="键盘测试许可协议"
agreement_title="安装键盘测试"
program_files="$drive_c/Program Files (x86)"
make_payload "$work/payload" "$software"
e2e_manifest "payload" \
  "run_after_install = \"$software\\\\DemoApp.exe\"" \
  "help_page_url = \"https://onesetup.example/help/keyboard\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
register_browser
# A folder where the archive must be written makes the installation fail.
failing_folder='C:\键盘失败'
mkdir -p "$drive_c/键盘失败/${software}安装包文件.zip"

same_focus() {  # same_focus CASE EXPECTED: the focused control's "CLASS|TEXT" starts with EXPECTED
  local focus
  focus=$(focus_of "$agreement_title")
  if [[ "$focus" == "$2"* ]]; then ok "$1: focus on $2"; else fail "$1: focus on $2"; echo "   actual: $focus"; fi
}

still_running() {  # still_running CASE WHAT: the installer did not end after WHAT
  sleep 2
  check "$1: $2 ends nothing" is_running "$installer_job"
}

ends_with_zero_installing_nothing() {
  wait_installer 60
  same "$1: exit code" 0 "$installer_code"
  check "$1: no archive in the program folder" test ! -e "$program_files/${software}安装包文件.zip"
  check "$1: no software folder" test ! -e "$program_files/$software"
  check "$1: no desktop shortcut" test ! -e "$desktop/$software.lnk"
  check "$1: nothing extracted at the failing folder" \
    test "$(ls -A "$drive_c/键盘失败")" = "${software}安装包文件.zip"
}

to_install_page() {
  # What an earlier case may have installed would hide what this one does.
  rm -rf "$program_files/$software" "$program_files/${software}安装包文件.zip" "$desktop/$software.lnk"
  start_installer "$work/setup.exe"
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
}

# Both pages with the keyboard alone: the first focus is on "拒 绝", Tab goes to "接 受" and the space
# bar presses it; on the install page four Tabs lead from "安 装" past the text area, the folder box
# and "浏 览" to "取 消"; Enter presses nothing; the space bar presses "取 消".
start_installer "$work/setup.exe"
wait_window "$licence_title"
same "pages: first focus" "Button|拒 绝" "$(focus_of "$licence_title")"
press_keys "$licence_title" Tab
same "pages: Tab on the licence page" "Button|接 受" "$(focus_of "$licence_title")"
press_keys "$licence_title" space
wait_window "$agreement_title"
ok "pages: the space bar on 接 受 opened the install page"
same_focus pages "Button|安 装"
press_keys "$agreement_title" Tab
same_focus "pages: Tab from 安 装" "Edit|"
press_keys "$agreement_title" Tab Tab Tab
same_focus "pages: three more Tabs" "Button|取 消"
press_keys "$agreement_title" Return
still_running pages Enter
press_keys "$agreement_title" space
ends_with_zero_installing_nothing pages

# During the pause before unpacking: "安 装" clicked with the mouse, then keys at once. The installer
# takes input in order, so the keys arrive inside the 3000 ms pause after the first log line.
for case in pause-esc pause-tab; do
  to_install_page
  rect=$(window_rect "$agreement_title")
  click_at "$agreement_title" "安 装"
  if [ "$case" = pause-esc ]; then
    keys_over "$rect" Escape
  else
    # From "取 消" to the text area and back, then the space bar.
    keys_over "$rect" Tab shift+Tab space
  fi
  ends_with_zero_installing_nothing "$case"
done

# After a failed installation the window waits for the user: the focus is on "取 消", Tab goes
# round the controls that are left (the disabled "安 装" is skipped) and back, Enter presses
# nothing, the space bar or Esc ends the program.
for case in failed-tab failed-esc; do
  to_install_page
  driver window "$agreement_title" set-text $id_folder_box "$failing_folder" >/dev/null
  click_at "$agreement_title" "安 装"
  for _ in $(seq 300); do
    case "$(control_text "$agreement_title" $id_text_area || true)" in *"点击 [取消] 退出本次安装。"*) break ;; esac
    sleep 0.1
  done
  same_focus "$case: after the failure" "Button|取 消"
  if [ "$case" = failed-esc ]; then
    press_keys "$agreement_title" Escape
  else
    press_keys "$agreement_title" Tab
    same_focus "$case: Tab from 取 消" "Edit|"
    press_keys "$agreement_title" Tab Tab Tab
    same_focus "$case: round the folder box and 浏 览 back" "Button|取 消"
    press_keys "$agreement_title" Return
    still_running "$case" Enter
    press_keys "$agreement_title" space
  fi
  ends_with_zero_installing_nothing "$case"
done

e2e_end
