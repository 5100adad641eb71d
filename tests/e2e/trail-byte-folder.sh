#!/usr/bin/env bash
# Destination folders whose last character ends in the byte 0x5C ("淺" is 9C 5C), as the folder
# dialog returns them, without a trailing "\": the archive, the files, the shortcut target and the
# launch command all join their names to that folder as Windows reads it, so the files land in it,
# nothing is written beside it under a glued name, the shortcut points at the installed program and
# that program starts with its arguments.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin trail-byte-folder

software="尾字节测试"
licence_title="尾字节测试许可协议"
agreement_title="安装尾字节测试"
make_payload "$work/payload" "$software"
cat >"$work/manifest.toml" <<EOT
software_name = "$software"
payload = "payload"
license_title = "$licence_title"
license_text = "许可协议"
agreement_title = "$agreement_title"
agreement_text = "安装协议"
run_after_install = "$software\\\\DemoApp.exe --trail-byte 参数"
help_page_url = "https://onesetup.example/help/trail-byte"

[shortcut]
target = "$software\\\\DemoApp.exe"
EOT
build_installer "$work/manifest.toml" "$work/setup.exe"

# install_into FOLDER: an installation into FOLDER (an existing folder, written into the folder box
# where the folder dialog puts its choice) and the checks of its outcome.
install_into() {
  local folder=$1 folder_unix parent link received
  folder_unix=$(host_path "$folder")
  parent=$(dirname "$folder_unix")
  link="$desktop/$software.lnk"
  mkdir -p "$folder_unix"
  rm -f "$link"
  start_installer "$work/setup.exe"
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
  driver window "$agreement_title" set-text $id_folder_box "$folder" >/dev/null
  same "$folder: the folder box holds the folder" "$folder" "$(control_text "$agreement_title" $id_folder_box)"
  click_at "$agreement_title" "安 装"
  wait_installer 120
  same "$folder: exit code" 0 "$installer_code"
  check_installed_files "$work/payload" "$folder_unix"
  same "$folder: nothing written beside the folder under a glued name" "$(basename "$folder_unix")" \
    "$(cd "$parent" && ls -A | grep "^$(basename "$folder_unix")" || true)"
  check "$folder: the temporary archive is gone" test ! -e "$folder_unix/${software}安装包文件.zip"
  check "$folder: desktop shortcut" test -f "$link"
  same "$folder: the shortcut points at the installed program" "target 5 0" \
    "$(link_facts "$link" "$folder\\$software\\DemoApp.exe" 2>&1)"
  for _ in $(seq 100); do [ -s "$folder_unix/$software/received-arguments.txt" ] && break; sleep 0.2; done
  received=$(tr -d '\r\n' <"$folder_unix/$software/received-arguments.txt" 2>/dev/null || true)
  same_command_line "$folder: the installed program started" "$folder\\$software\\DemoApp.exe" "--trail-byte 参数" \
    "$received"
  driver window "onesetup 演示" --timeout 10000 close >/dev/null || true
}

install_into 'C:\淺'
install_into 'C:\安装\淺'

e2e_end
