#!/usr/bin/env bash
# The desktop shortcut on the desktop of any user: the desktop folder is moved (as the shell's "User
# Shell Folders" key moves it) to the folder of a user whose name code page 936 cannot write, and
# the real installer is run from a folder of its own. The shortcut lands on that desktop, nothing
# lands beside the installer, and the installed program still starts. When the shell gives no
# desktop folder, no shortcut is written anywhere.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin desktop-names

software="桌面测试"
licence_title="桌面测试许可协议"
agreement_title="安装桌面测试"
link_name="桌面测试快捷方式"
make_payload "$work/payload" "$software"
e2e_manifest "payload" \
  "run_after_install = \"$software\\\\DemoApp.exe --desktop-case\"" \
  "processes_to_end = [\"DemoApp.exe\"]" \
  "" \
  "[shortcut]" \
  "target = \"$software\\\\DemoApp.exe\"" \
  "name = \"$link_name\"" >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

# desktop_case CASE DESKTOP: the desktop folder set to DESKTOP (a Windows path), the installer run
# from build/e2e/desktop-names/CASE/ through a whole installation into the default folder.
desktop_case() {
  local case=$1 desktop_folder=$2 folder="$work/$1" installed
  mkdir -p "$folder"
  cp "$work/setup.exe" "$folder/setup.exe"
  cmake/wine-run reg add "$shell_folders" /v Desktop /t REG_EXPAND_SZ /d "$desktop_folder" /f >/dev/null 2>&1 ||
    fail "$case: the desktop folder could not be set"
  installed=$(host_path 'C:\Program Files (x86)')/$software
  rm -f "$installed/received-arguments.txt"
  start_installer "$folder/setup.exe"
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
  click_at "$agreement_title" "安 装"
  wait_installer
  same "$case: installer exit code" 0 "$installer_code"
  for _ in $(seq 100); do [ -s "$installed/received-arguments.txt" ] && break; sleep 0.2; done
  check "$case: the installed program was started" grep -q -- '--desktop-case' "$installed/received-arguments.txt"
  driver window "onesetup 演示" --timeout 20000 close >/dev/null 2>&1 || true
  same "$case: nothing beside the installer" "setup.exe" "$(ls -A "$folder")"
}

# Users whose names code page 936 has no characters for.
for user in 'Jörg' 'Łukasz' 'Şahin' '김민준'; do
  mkdir -p "$drive_c/users/$user/Desktop"
  desktop_case "user-$user" "C:\\users\\$user\\Desktop"
  link="$drive_c/users/$user/Desktop/$link_name.lnk"
  if [ -f "$link" ]; then
    same "user-$user: the shortcut on that user's desktop points at the installed program" "target 5 0" \
      "$(link_facts "$link" "C:\\Program Files (x86)\\$software\\DemoApp.exe")"
  else
    fail "user-$user: no shortcut on that user's desktop"
  fi
done

# A desktop folder that is not there: the shell gives none, and no shortcut is made anywhere.
desktop_case no-desktop 'C:\users\无此用户\Desktop'
same "no-desktop: no shortcut anywhere" "" "$(find "$drive_c" "$work" -name "$link_name.lnk" -newer "$work/no-desktop/setup.exe" 2>/dev/null)"
check "no-desktop: the desktop folder was not made" test ! -e "$drive_c/users/无此用户"

e2e_end
