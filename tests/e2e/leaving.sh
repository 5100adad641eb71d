#!/usr/bin/env bash
# Leaving the installer without installing: "拒 绝" on the licence page, "取 消" on the install page
# and during the 3000 ms pause after "安 装", Esc on either page. Each ends with exit code 0 and
# leaves nothing behind: no archive, no software folder, no shortcut, no program started.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin leaving

software="离开测试"
licence_title="离开测试许可协议"
agreement_title="安装离开测试"
make_payload "$work/payload" "$software"
cat >"$work/manifest.toml" <<EOF
software_name = "$software"
payload = "payload"
license_title = "$licence_title"
license_text = "许可协议"
agreement_title = "$agreement_title"
agreement_text = "安装协议"
run_after_install = "$software\\\\DemoApp.exe"
help_page_url = "https://onesetup.example/help/leaving"
EOF
build_installer "$work/manifest.toml" "$work/setup.exe"

# Esc typed on the keyboard while the mouse rests over the window (our Xvfb has no window manager,
# so the keyboard goes to the window under the pointer).
press_escape() {
  local rect x y w h
  rect=$(driver window "$1" --timeout 20000 screen-rect | sed -n 's/^screen-rect: //p')
  IFS=, read -r x y w h <<<"$rect"
  xdotool mousemove --sync $((x + w / 2)) $((y + 40)) key Escape
}

# leave CASE: one run of the installer, left the way CASE says.
leave() {
  local case=$1
  start_installer "$work/setup.exe"
  wait_window "$licence_title"
  case "$case" in
    reject-on-licence-page) click_at "$licence_title" "拒 绝" ;;
    esc-on-licence-page) press_escape "$licence_title" ;;
    cancel-on-install-page | esc-on-install-page | cancel-during-pause)
      click_at "$licence_title" "接 受"
      wait_window "$agreement_title"
      if [ "$case" = esc-on-install-page ]; then
        press_escape "$agreement_title"
      elif [ "$case" = cancel-on-install-page ]; then
        click_at "$agreement_title" "取 消"
      else
        # Where "取 消" is, found before the installation starts so the click comes quickly.
        local rect x y w h text=""
        rect=$(driver window "$agreement_title" screen-rect "取 消" | sed -n 's/^screen-rect: //p')
        IFS=, read -r x y w h <<<"$rect"
        click_at "$agreement_title" "安 装"
        # The first log line shows that the installation has started and waits in its pause.
        for _ in $(seq 40); do
          text=$(control_text "$agreement_title" $id_text_area || true)
          [ -n "$text" ] && break
          sleep 0.05
        done
        xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
        same "$case: the log shows the first line only" "$(log_of "正在准备安装。。。")" "$text"
      fi
      ;;
  esac
  wait_installer 60
  same "$case: exit code" 0 "$installer_code"
  check "$case: no archive written" test ! -e "$drive_c/Program Files (x86)/${software}安装包文件.zip"
  check "$case: no software folder" test ! -e "$drive_c/Program Files (x86)/$software"
  check "$case: no desktop shortcut" test ! -e "$desktop/$software.lnk"
}

for case in reject-on-licence-page esc-on-licence-page cancel-on-install-page esc-on-install-page \
  cancel-during-pause; do
  leave "$case"
done
# Nothing anywhere in the prefix: neither the archive nor the program.
same "no archive or installed program anywhere in the prefix" "" \
  "$(find "$drive_c" \( -name '*安装包文件.zip' -o -name DemoApp.exe \) 2>/dev/null)"

e2e_end
