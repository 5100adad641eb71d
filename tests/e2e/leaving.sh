#!/usr/bin/env bash
# Leaving the installer without installing: "拒 绝" on the licence page, "取 消" on the install page
# and during the 3000 ms pause after "安 装", Esc on either page. Each ends with exit code 0 and
# leaves nothing behind: no archive, no software folder, no shortcut, no program started.
# Leaving once the temporary archive is written ("取 消", Esc, Alt+F4 while the installation runs)
# takes the archive with it; the files extracted so far stay.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin leaving

software="离开测试"
licence_title="离开测试许可协议"
agreement_title="安装离开测试"
make_payload "$work/payload" "$software"
e2e_manifest "payload" \
  "run_after_install = \"$software\\\\DemoApp.exe\"" \
  "help_page_url = \"https://onesetup.example/help/leaving\"" >"$work/manifest.toml"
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

# A second package, large enough that writing and extracting its archive takes a while: the input
# below arrives while the installer writes or extracts, and the installer takes it in the first
# pause after a log line that follows (the writing and the extraction dispatch no input).
big_software="离开大包"
big_title="离开大包许可协议"
big_agreement="安装离开大包"
make_payload "$work/big-payload" "$big_software"
head -c 48000000 /dev/urandom >"$work/big-payload/$big_software/数据/large.bin"
sed -e "s/$software/$big_software/g" -e "s/$licence_title/$big_title/" -e "s/$agreement_title/$big_agreement/" \
  -e 's/^payload = .*/payload = "big-payload"/' "$work/manifest.toml" >"$work/big-manifest.toml"
build_installer "$work/big-manifest.toml" "$work/big-setup.exe"
big_archive="$drive_c/Program Files (x86)/${big_software}安装包文件.zip"

# leave_after_archive CASE: "安 装", then, once the archive is on disk, the way out CASE names.
leave_after_archive() {
  local case=$1 rect x y w h window_rect wx wy ww wh
  start_installer "$work/big-setup.exe"
  wait_window "$big_title"
  click_at "$big_title" "接 受"
  wait_window "$big_agreement"
  rect=$(driver window "$big_agreement" screen-rect "取 消" | sed -n 's/^screen-rect: //p')
  IFS=, read -r x y w h <<<"$rect"
  # Keys go to the window under the pointer (no window manager), as in press_escape.
  window_rect=$(driver window "$big_agreement" screen-rect | sed -n 's/^screen-rect: //p')
  IFS=, read -r wx wy ww wh <<<"$window_rect"
  click_at "$big_agreement" "安 装"
  for _ in $(seq 600); do [ -e "$big_archive" ] && break; sleep 0.1; done
  check "$case: the archive was written" test -e "$big_archive"
  case "$case" in
    cancel-after-archive) xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1 ;;
    # The disabled "安 装" held the keyboard focus: a click into the log gives it to the window
    # again, as a person would do before pressing a key.
    esc-after-archive) xdotool mousemove --sync $((wx + ww / 2)) $((wy + 40)) click 1 key Escape ;;
    alt-f4-after-archive) xdotool mousemove --sync $((wx + ww / 2)) $((wy + 40)) click 1 key alt+F4 ;;
  esac
  wait_installer 120
  same "$case: exit code" 0 "$installer_code"
  check "$case: the installation had not finished (no shortcut)" test ! -e "$desktop/$big_software.lnk"
  check "$case: the temporary archive is gone" test ! -e "$big_archive"
  rm -rf "$drive_c/Program Files (x86)/$big_software"
}

for case in cancel-after-archive esc-after-archive alt-f4-after-archive; do
  leave_after_archive "$case"
done
# Nothing anywhere in the prefix: neither the archive nor the program.
same "no archive or installed program anywhere in the prefix" "" \
  "$(find "$drive_c" \( -name '*安装包文件.zip' -o -name DemoApp.exe \) 2>/dev/null)"

e2e_end
