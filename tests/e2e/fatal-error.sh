#!/usr/bin/env bash
# A fatal error while the installer window is on the screen, with real clicks and keys through the
# X server. The test program around the real window code raises it; its "错误" box is owned by the
# window, so a click on the cancel button behind the box ends nothing, and the box, closed with its
# button or with Esc, ends the program with exit code -1 (255 as Wine hands it on).
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin fatal-error

probe="$root/$windows_build/tests/windows/ui/ui_window_probe.exe"

for case in box-button box-esc; do
  cmake/wine-run "$(windows_path "$probe")" fatal >/dev/null 2>&1 &
  installer_job=$!
  wait_window probe
  box=$(driver window probe --timeout 30000 dialog)
  grep -q '^dialog: 错误$' <<<"$box" && ok "$case: the 错误 box shows" || fail "$case: the 错误 box shows"
  click_at probe "拒 绝"
  sleep 2
  check "$case: a click on the cancel button behind the box ends nothing" is_running "$installer_job"
  if [ "$case" = box-button ]; then
    IFS=, read -r x y w h <<<"$(grep -m1 '^dialog-control: Button|' <<<"$box" | cut -d'|' -f4)"
    xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
  else
    IFS=, read -r x y w h <<<"$(sed -n 's/^dialog-rect: //p' <<<"$box")"
    xdotool mousemove --sync $((x + w / 2)) $((y + 10)) key Escape
  fi
  wait_installer 60
  same "$case: exit code" 255 "$installer_code"
done

e2e_end
