#!/usr/bin/env bash
# A fatal error on one of the installer's worker threads: the package check at start-up and the
# decoder during the extraction, each made to fail by a memory request that fails on that thread
# (a build of the installer whose requests off its main thread can be refused). The window's thread
# raises the error: the "错误" box with the size asked for, every window of the installer answering
# messages while the box is up, exit code -1 (255 as Wine hands it on), and no temporary archive left.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin worker-fatal-error

software="线程测试"
licence_title="许可协议 线程"
agreement_title="安装 线程"
make_payload "$work/payload" "$software"
# Large enough for the decoder to run on its own thread for a while.
head -c 3000000 /dev/urandom >"$work/payload/$software/large.bin"
cat >"$work/manifest.toml" <<TOML
software_name = "$software"
payload = "payload"
license_title = "$licence_title"
agreement_title = "$agreement_title"
TOML
"$pack" build "$work/manifest.toml" -o "$work/setup.exe" -q \
  --stub "$root/$windows_build/tests/e2e/worker-failure-installer.exe"

folder='C:\线程目标\'
mkdir -p "$drive_c/线程目标"
archive="$drive_c/线程目标/${software}安装包文件.zip"

for case in check decode; do
  ONESETUP_FAIL_ALLOCATIONS=$case start_installer "$work/setup.exe"
  if [ "$case" = decode ]; then
    wait_window "$licence_title"
    click_at "$licence_title" "接 受"
    wait_window "$agreement_title"
    driver window "$agreement_title" set-text "$id_folder_box" "$folder" >/dev/null
    click_at "$agreement_title" "安 装"
  fi
  box=$(driver window 错误 --timeout 90000 dialog) || true
  check "$case: the 错误 box shows" grep -q '^dialog: 错误$' <<<"$box"
  # The system calls a window hung when its thread has not looked at its messages for 5 s.
  sleep 6
  answers=$(driver window 错误 responding) || true
  echo "$answers" | sed 's/^/   /'
  check "$case: the installer window is there" grep -q '^responding: OnesetupInstallerWindow|' <<<"$answers"
  check "$case: no window of the installer is hung while the box is up" eval '! grep -q "|no$" <<<"$answers"'
  shot "$case-box"
  said=$(driver window 错误 messagebox) || true
  text=$(sed -n 's/^messagebox-text: //p' <<<"$said")
  check "$case: the box's text names the failed request: $text" \
    grep -qxE '运行时出错!\\r\\n\\r\\n错误信息：分配 [0-9]+ 字节内存失败!\\r\\n' <<<"$text"
  wait_installer 60
  same "$case: exit code" 255 "$installer_code"
done
check "decode: the temporary archive is removed" test ! -e "$archive"
check "decode: the extraction had begun" test -e "$drive_c/线程目标/$software"

e2e_end
