#!/usr/bin/env bash
# The folder dialog behind "浏 览", driven with the mouse and keyboard: cancelling keeps the folder,
# a virtual folder (no file-system path) keeps it too, a drive root gives "C:\", a chosen folder
# lands in the folder box, and the installation then goes into that folder, also when another
# folder is chosen during the pause after "安 装".
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin browse-dialog

software="浏览测试"
licence_title="浏览测试许可协议"
agreement_title="安装浏览测试"
make_payload "$work/payload" "$software"
e2e_manifest "payload" \
  "run_after_install = \"$software\\\\DemoApp.exe chosen-folder\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
# The folder to choose; its name begins with letters so that typing them finds it in the tree.
mkdir -p "$drive_c/e2e选择/子目录"

start_installer "$work/setup.exe"
wait_window "$licence_title"
click_at "$licence_title" "接 受"
wait_window "$agreement_title"
default_folder=$(control_text "$agreement_title" $id_folder_box)

# browse CASE KEYS BUTTON: opens the dialog with a click on "浏 览", clicks into its folder tree,
# presses KEYS (xdotool key names) there and clicks BUTTON ("确定" or "取消") with the mouse.
#
# Wine's folder dialog has no edit field, although the installer asks for one (BIF_EDITBOX);
# Windows shows it. The folder is therefore chosen in the tree, which both have: in Wine's tree
# the desktop's last item is "我的电脑", holding "(C:)", "(Z:)" and "控制面板".
browse() {
  local case=$1 keys=$2 button=$3 dialog rect x y w h
  click_at "$agreement_title" "浏 览"
  dialog=$(driver window "$agreement_title" dialog 20000)
  printf '%s\n' "$dialog" >"$work/dialog-$case.txt"
  check "$case: the dialog shows the title 请选择要安装到目录文件夹" grep -q '^dialog-control: Static|.*|请选择要安装到目录文件夹|' <<<"$dialog"
  rect=$(grep '^dialog-control: SysTreeView32|' <<<"$dialog" | cut -d'|' -f4)
  IFS=, read -r x y w h <<<"$rect"
  # A click on the tree's empty lower part gives it the keyboard; nothing is expanded yet.
  xdotool mousemove --sync $((x + w / 2)) $((y + h - 8)) click 1
  [ -z "$keys" ] || xdotool key --delay 150 $keys
  sleep 0.5
  shot "dialog-$case"
  rect=$(grep "^dialog-control: Button|[0-9]*|$button|" <<<"$dialog" | cut -d'|' -f4)
  IFS=, read -r x y w h <<<"$rect"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
  # The dialog is gone when the installer window answers the driver again with its controls.
  sleep 1
}

browse cancel "End Right Down Right e 2 e" "取消"
same "cancel: the folder box keeps its folder" "$default_folder" "$(control_text "$agreement_title" $id_folder_box)"

browse virtual-folder "End Right End" "确定"
same "virtual folder (控制面板): the folder box keeps its folder" "$default_folder" \
  "$(control_text "$agreement_title" $id_folder_box)"

browse drive-root "End Right Down" "确定"
same "drive root: the folder box shows C:\\" 'C:\' "$(control_text "$agreement_title" $id_folder_box)"

browse chosen-folder "End Right Down Right e 2 e" "确定"
same "chosen folder: the folder box shows it" 'C:\e2e选择' "$(control_text "$agreement_title" $id_folder_box)"

# The installation goes where the dialog pointed when "安 装" was pressed: a folder chosen during
# the pause that follows only changes the folder box.
click_at "$agreement_title" "安 装"
browse during-pause "End Right Down" "确定"
wait_installer 120
same "install into the chosen folder: exit code" 0 "$installer_code"
check "install into the chosen folder: the program is there" cmp -s "$work/payload/$software/DemoApp.exe" \
  "$drive_c/e2e选择/$software/DemoApp.exe"
check "install into the chosen folder: the folder's own content stays" test -d "$drive_c/e2e选择/子目录"
check "the folder chosen during the pause got nothing" test ! -e "$drive_c/$software" -a ! -e "$drive_c/${software}安装包文件.zip"
for _ in $(seq 50); do [ -s "$drive_c/e2e选择/$software/received-arguments.txt" ] && break; sleep 0.2; done
same_command_line "install into the chosen folder: the program started from there" \
  "C:\\e2e选择\\$software\\DemoApp.exe" chosen-folder \
  "$(tr -d '\r\n' <"$drive_c/e2e选择/$software/received-arguments.txt" 2>/dev/null || true)"
driver window "onesetup 演示" --timeout 10000 close >/dev/null || true

e2e_end
