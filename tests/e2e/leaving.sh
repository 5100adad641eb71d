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
        # The text area is followed from outside while the installer runs, so that the check does
        # not depend on how fast a reading comes back.
        local watch="$work/watch-$case.txt" watcher rect x y w h
        driver window "$agreement_title" --timeout 20000 watch-text $id_text_area 60000 >"$watch" &
        watcher=$!
        for _ in $(seq 200); do grep -q '^text: ' "$watch" && break; sleep 0.1; done
        rect=$(driver window "$agreement_title" screen-rect "取 消" | sed -n 's/^screen-rect: //p')
        IFS=, read -r x y w h <<<"$rect"
        click_at "$agreement_title" "安 装"
        # The installer handles input in order: the click on "安 装" starts the installation, which
        # logs its first line and pauses for 3000 ms; the next input it takes is this click, inside
        # that pause, however long the first click took to be handled.
        sleep 0.3
        xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
        wait_job "$watcher" 70
        same "$case: the log showed the first line only, then the window went" \
          "text: $(log_of "正在准备安装。。。")" "$(grep '^text: ' "$watch" | tail -1)"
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
