# Shared by the end-to-end scripts (tests/e2e/*.sh): a throwaway Wine prefix per script, packages
# built with onesetup-pack from small manifests, the installer started under Wine, clicks with the
# mouse at the screen positions the driver reports, screenshots, and "ok:"/"FAIL:" lines.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
#   e2e_begin NAME          # work folder build/e2e/NAME, fresh prefix, own Xvfb; stopped at exit
#   ...checks...
#   e2e_end                 # exit status: 1 when any check failed
set -Eeuo pipefail
# A command that fails outside a check stops the script; say where, so that the log shows why.
trap 'echo "FAIL: stopped at ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND"' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
# The 32-bit build, the product, wherever Wine can start it (scripts/test says which it tested).
if [ -z "${ONESETUP_WINDOWS_BUILD:-}" ]; then
  source scripts/windows-preset.bash
  ONESETUP_WINDOWS_BUILD=build/$windows_preset
fi
windows_build=$ONESETUP_WINDOWS_BUILD
pack="$root/build/host/pack/onesetup-pack"
demo_app="$root/$windows_build/examples/demo/package/payload/演示软件/DemoApp.exe"
failures=0

# The ids of the installer window's controls, as the driver's `controls` lists them.
# (read from the window's own table, so that the scripts follow it).
control_id() { sed -n "s/^constexpr int $1 = \([0-9]*\);.*/\1/p" "$root/ui/control_ids.h"; }
id_cover=$(control_id kCoverId)
id_text_area=$(control_id kTextAreaId)
id_folder_panel=$(control_id kFolderPanelId)
id_folder_box=$(control_id kFolderBoxId)
id_install_button=$(control_id kAcceptButtonId)  # 接 受 on the licence page, 安 装 on the install page
id_cancel_button=$(control_id kRejectButtonId)   # 拒 绝, then 取 消

ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: ok when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
# same DESCRIPTION EXPECTED ACTUAL
same() {
  if [ "$2" = "$3" ]; then ok "$1"; else fail "$1"; printf '   expected: %s\n   actual:   %s\n' "$2" "$3"; fi
}

e2e_begin() {
  name=$1
  work="$root/build/e2e/$name"
  export ONESETUP_WINEPREFIX="$work/prefix"
  cmake/wine-stop
  rm -rf "$work"
  mkdir -p "$work"
  trap 'cmake/wine-stop' EXIT
  # wine-run makes the prefix and starts an Xvfb of its own when no display is given.
  unset DISPLAY
  cmake/wine-run cmd /c exit >/dev/null 2>&1 || true
  DISPLAY=$(awk '{print $1}' "$ONESETUP_WINEPREFIX.state/display")
  export DISPLAY
  drive_c="$ONESETUP_WINEPREFIX/drive_c"
  desktop=$(ls -d "$drive_c"/users/*/Desktop | grep -v /Public/ | head -1)
  driver_exe=$(windows_path "$root/$windows_build/tests/driver/onesetup-driver.exe")
  echo "== $name: prefix $ONESETUP_WINEPREFIX, display $DISPLAY"
}

# e2e_skip REASON: the script cannot run here; it says so and counts as skipped (exit status 77).
e2e_skip() {
  echo "SKIPPED: $name: $1"
  exit 77
}

# e2e_require PROGRAM...: skips the script (as e2e_skip does) when one of the outside programs it
# needs is not installed, before anything is set up.
e2e_require() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 && continue
    echo "SKIPPED: ${name:-$(basename "$0" .sh)}: $program is not installed"
    exit 77
  done
}

e2e_end() {
  if [ "$failures" -eq 0 ]; then
    echo "== $name: all checks passed"
  else
    echo "== $name: $failures check(s) FAILED"
    exit 1
  fi
}

windows_path() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

# host_path WINDOWS-PATH: where a path on the prefix's C: drive is on this machine.
host_path() {
  local path="$drive_c/${1#C:\\}"
  echo "${path//\\//}"
}

# check_installed_files PAYLOAD FOLDER: every file under PAYLOAD is under FOLDER, byte for byte.
check_installed_files() {
  local file relative differ=0 count=0
  while IFS= read -r -d '' file; do
    relative=${file#"$1/"}
    count=$((count + 1))
    cmp -s "$file" "$2/$relative" || { fail "installed file differs or is missing: $relative"; differ=1; }
  done < <(find "$1" -type f -print0)
  if [ "$differ" -eq 0 ]; then ok "every payload file installed byte for byte ($count files)"; fi
}

# link_facts LINK TARGET: "target" when the link file holds TARGET as its target path (the local
# base path, in the ANSI code page 936), then its show state and its flags for arguments, working
# folder and relative path (0x20, 0x10, 0x08): "target 5 0" for the installer's shortcuts.
link_facts() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
flags, show = struct.unpack_from('<I', data, 0x14)[0], struct.unpack_from('<I', data, 0x3C)[0]
print('target' if sys.argv[2].encode('gbk') + b'\0' in data else 'no target', show, flags & 0x38)
PY
}

# The driver under Wine; its output without carriage returns, as it comes. Fails when an action
# failed, and then also says on stderr what went wrong (callers usually capture its stdout).
driver() {
  local status=0
  cmake/wine-run "$driver_exe" "$@" 2>/dev/null | tr -d '\r' | tee >(grep '^error: ' >&2 || true) || status=$?
  [ "$status" = 0 ] || printf 'driver %s: failed (%s)\n' "$*" "$status" >&2
  return "$status"
}

shot() {
  import -display "$DISPLAY" -window root "$work/$1.png"
  echo "   screenshot: build/e2e/$name/$1.png"
}

# make_payload FOLDER SOFTWARE: a small tree under FOLDER/SOFTWARE with the demo program (which
# records its command line), text, binary data, nested and Chinese-named folders.
make_payload() {
  local top="$1/$2"
  mkdir -p "$top/数据/子目录" "$top/docs"
  cp "$demo_app" "$top/DemoApp.exe"
  printf 'readme of %s\r\n' "$2" >"$top/readme.txt"
  head -c 70000 /dev/urandom >"$top/数据/random.bin"
  printf '深层文件\n' >"$top/数据/子目录/深层.txt"
  : >"$top/docs/empty.txt"
}

# build_installer MANIFEST OUTPUT: the installer from the script's manifest, on the Windows stub.
build_installer() {
  "$pack" build "$1" -o "$2" --stub "$root/$windows_build/onesetup-stub.exe" -q
}

# e2e_manifest PAYLOAD [LINE...]: prints a manifest for $software with the payload folder PAYLOAD, the
# licence page ($licence_title over 许可协议) and the agreement page ($agreement_title over
# 安装协议), then each LINE as it is.
e2e_manifest() {
  local payload=$1
  shift
  printf '%s\n' "software_name = \"$software\"" "payload = \"$payload\"" \
    "license_title = \"$licence_title\"" 'license_text = "许可协议"' \
    "agreement_title = \"$agreement_title\"" 'agreement_text = "安装协议"' "$@"
}

# compose_installer OUTPUT ARCHIVE FIELD=VALUE...: an installer whose package is composed here, not
# by the builder (which refuses what a foreign package may still hold): the zip file ARCHIVE and each
# field named by its marker (软件名称=..., 安装出错打开指定网页=...) in code page 936, sealed with
# the salt of config/seal-salt.hex, added to the stub with `onesetup-pack embed`.
compose_installer() {
  local output=$1 archive=$2
  shift 2
  python3 - "$archive" "$root/config/seal-salt.hex" "$output.package" "$@" <<'PY'
import hashlib, sys
archive = open(sys.argv[1], 'rb').read()
salt = bytes.fromhex(''.join(open(sys.argv[2]).read().split()))

def field(name, content):
    return b'<' + name.encode('gbk') + b'>' + content + b'</' + name.encode('gbk') + b'>'

parts = [field('安装程序文件', archive)]
for pair in sys.argv[4:]:
    name, value = pair.split('=', 1)
    parts.append(field(name, value.encode('gbk')))
data = b''.join(parts)
md5hex = lambda b: hashlib.md5(b).hexdigest()
d1 = md5hex(data)
a = salt + (d1 + d1[-6:]).encode()
d2 = md5hex(a)
a += (d2 + d2).encode()
d3 = md5hex(a)
seal = d1[-6:] + d2[-10:] + d3 + d3[-6:]
open(sys.argv[3], 'wb').write(field('安装数据', data) + field('完整性校验', seal.encode()))
PY
  "$pack" embed "$output.package" -o "$output" --stub "$root/$windows_build/onesetup-stub.exe" -q
}

# start_installer EXE: starts it under Wine in the background; its process id in $installer_job.
start_installer() {
  cmake/wine-run "$(windows_path "$1")" >/dev/null 2>&1 &
  installer_job=$!
}

# wait_installer [SECONDS]: waits (default 120 s) for the installer to end; its exit code in
# $installer_code (wine hands on the Windows exit code, so -1 shows as 255), or "still running".
wait_installer() {
  wait_job "$installer_job" "${1:-120}"
  installer_code=$job_code
}

# is_running PID: the program started in the background still runs.
is_running() { kill -0 "$1" 2>/dev/null; }

# wait_job PID SECONDS: waits for a program started in the background with wine-run; its exit code
# in $job_code, or "still running" (then it is stopped).
wait_job() {
  local waited=0
  while kill -0 "$1" 2>/dev/null && [ "$waited" -lt "$2" ]; do
    sleep 1
    waited=$((waited + 1))
  done
  if kill -0 "$1" 2>/dev/null; then
    job_code="still running"
    # The Windows process itself ends with the prefix's wineserver at the end of the script.
    kill "$1" 2>/dev/null || true
    return 0
  fi
  job_code=0
  wait "$1" || job_code=$?
}

# wait_window TITLE: waits (generously) until a window titled TITLE is on the screen.
wait_window() { driver window "$1" --timeout 60000 screen-rect >/dev/null; }

# click_at TITLE TEXT: clicks the middle of the control whose text is TEXT in the window titled
# TITLE, with the mouse at its screen position, as a person does.
click_at() {
  local said rect x y w h
  said=$(driver window "$1" --timeout 20000 screen-rect "$2") || true
  rect=$(sed -n 's/^screen-rect: //p' <<<"$said")
  [ -n "$rect" ] || { fail "no '$2' in the window '$1' (the driver: ${said:-no answer})"; return 1; }
  IFS=, read -r x y w h <<<"$rect"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}

# window_rect TITLE: "X,Y,W,H" of the window titled TITLE on the screen.
window_rect() { driver window "$1" --timeout 20000 screen-rect | sed -n 's/^screen-rect: //p'; }

# keys_over RECT KEY...: real key presses (xdotool key names) with the pointer resting over the
# window at RECT (from window_rect), in its text area. Our Xvfb has no window manager, so the
# keyboard goes to the window under the pointer; inside that window the system hands the keys to
# the control that has the focus, as it does for a person's keyboard.
keys_over() {
  local x y w h
  IFS=, read -r x y w h <<<"$1"
  shift
  xdotool mousemove --sync $((x + w / 2)) $((y + 40)) key --delay 300 "$@"
}
# press_keys TITLE KEY...: the same for the window titled TITLE.
press_keys() {
  local rect
  rect=$(window_rect "$1")
  [ -n "$rect" ] || { fail "no window '$1' for the keys"; return 1; }
  shift
  keys_over "$rect" "$@"
}
# focus_of TITLE: "CLASS|TEXT" of the control that has the keyboard focus in the window titled
# TITLE (empty when none has it).
focus_of() { driver window "$1" --timeout 20000 focus | sed -n 's/^focus: //p'; }

# control_line TITLE ID: the driver's "control:" line (CLASS|ID|TEXT|X,Y,W,H|VISIBLE|ENABLED) of
# the control with that id in the window titled TITLE.
control_line() {
  driver window "$1" --timeout 20000 controls | grep "^control: [^|]*|$2|" | head -1 | sed 's/^control: //'
}
# control_text TITLE ID: the text of that control (line breaks shown as \r\n).
control_text() { control_line "$1" "$2" | cut -d'|' -f3; }

# The log as the driver shows it: each line followed by two line breaks.
log_of() {
  local line text=""
  for line in "$@"; do text+="$line\\r\\n\\r\\n"; done
  printf '%s' "$text"
}

# same_command_line DESCRIPTION PROGRAM ARGUMENTS RECEIVED: the command line a started program
# recorded. The installer hands CreateProcess the command line unquoted, and Windows gives the
# program that command line as it was. Wine rewrites it with the program path it found in quotes
# (with or without blanks in it). Either way the program is the installed one and the arguments
# arrive unchanged; nothing else is accepted.
same_command_line() {
  if [ "$4" = "$2 $3" ] || [ "$4" = "\"$2\" $3" ]; then
    ok "$1: $4"
  else
    fail "$1"
    printf '   expected: %s\n   actual:   %s\n' "$2 $3" "$4"
  fi
}

# register_browser: makes our stand-in browser the prefix's web browser. It records the command
# line it is started with in $opened; $browser is its Windows path.
# Wine opens web addresses with the command registered for the address's protocol
# (HKCR\https\shell\open\command, winebrowser in a new prefix), as Windows does for a registered
# browser. The ".htm" handler is what the installer falls back to when the shell's "open" fails;
# it is registered with a marker of its own so that the record tells which way was taken.
register_browser() {
  local folder="$drive_c/e2e-browser" protocol
  mkdir -p "$folder"
  cp "$root/$windows_build/tests/e2e/record-web-address.exe" "$folder/"
  browser='C:\e2e-browser\record-web-address.exe'
  opened="$folder/opened-addresses.txt"
  for protocol in http https; do
    cmake/wine-run reg add "HKCR\\$protocol\\shell\\open\\command" /ve /t REG_SZ /d "\"$browser\" \"%1\"" /f \
      >/dev/null 2>&1
  done
  cmake/wine-run reg add 'HKCR\.htm' /ve /t REG_SZ /d htmlfile /f >/dev/null 2>&1
  cmake/wine-run reg add 'HKCR\htmlfile\shell\open\command' /ve /t REG_SZ /d "\"$browser\" --htm \"%1\"" /f \
    >/dev/null 2>&1
}

# A failed installation, for scripts that set $software, $licence_title and $agreement_title and
# called register_browser.
hints_for() {  # hints_for ADDRESS: the three lines after the failure line, in ${hints[@]}
  hints=("可能没有相应系统权限！" "请尝试 [以管理员身份运行] 安装：$1" "点击 [取消] 退出本次安装。")
}

# failed_install_case CASE INSTALLER FOLDER HELP_ADDRESS LOG_LINE...: installs into FOLDER (written
# into the folder box, where the folder dialog would put it) and expects the log to be exactly those
# lines, "安 装" disabled, the help address opened, and 取 消 to leave with exit code 0.
failed_install_case() {
  local case=$1 installer=$2 folder=$3 address=$4
  shift 4
  local expected text="" controls
  expected=$(log_of "$@")
  rm -f "$opened"
  start_installer "$installer"
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
  driver window "$agreement_title" set-text $id_folder_box "$folder" >/dev/null
  click_at "$agreement_title" "安 装"
  for _ in $(seq 300); do
    text=$(control_text "$agreement_title" $id_text_area || true)
    case "$text" in *"点击 [取消] 退出本次安装。"*) break ;; esac
    sleep 0.1
  done
  sleep 1
  shot "$case"
  controls=$(driver window "$agreement_title" controls)
  same "$case: the log" "$expected" "$(grep "^control: [^|]*|$id_text_area|" <<<"$controls" | cut -d'|' -f3)"
  check "$case: 安 装 stays disabled" grep -q "^control: Button|$id_install_button|安 装|.*|visible|disabled\$" <<<"$controls"
  check "$case: 取 消 is there" grep -q "^control: Button|$id_cancel_button|取 消|.*|visible|enabled\$" <<<"$controls"
  if [ -n "$address" ]; then
    for _ in $(seq 100); do [ -s "$opened" ] && break; sleep 0.2; done
    same "$case: the browser was asked to open the help address" "\"$browser\" \"$address\"" \
      "$(tr -d '\r' <"$opened" 2>/dev/null)"
  else
    sleep 3
    check "$case: no browser started without a help address" test ! -e "$opened"
  fi
  click_at "$agreement_title" "取 消"
  wait_installer 60
  same "$case: exit code after 取 消" 0 "$installer_code"
  check "$case: no shortcut" test ! -e "$desktop/$software.lnk"
}

# mount_small_drive LETTER KILOBYTES: drive LETTER: of the test prefix on a fresh tmpfs of that size,
# mounted on $small_drive, for a disk that fills up. Where the kernel runs no 32-bit programs, the
# Wine processes live in the prefix's user and mount namespace (cmake/wine-run): the tmpfs is mounted
# in there, where root of that namespace may mount one, and only there can the files on it be seen
# (use on_small_drive). Elsewhere it is mounted directly, which needs root. When neither works the
# script is skipped.
mount_small_drive() {
  local letter=${1,,} size=$2 holder
  small_drive="$work/drive-$letter"
  mkdir -p "$small_drive"
  if [ -f "$ONESETUP_WINEPREFIX.state/namespace" ]; then
    read -r holder _ <"$ONESETUP_WINEPREFIX.state/namespace"
    small_drive_view=(nsenter --target "$holder" --user --mount --)
  elif [ "$(id -u)" = 0 ]; then
    small_drive_view=()
    trap 'umount "$small_drive" 2>/dev/null; cmake/wine-stop' EXIT
  else
    e2e_skip "a tmpfs for a small drive needs root where Wine runs without the prefix's namespace"
  fi
  on_small_drive mount -t tmpfs -o "size=${size}k" tmpfs "$small_drive" ||
    e2e_skip "cannot mount a tmpfs for a small drive"
  ln -sfn "$small_drive" "$ONESETUP_WINEPREFIX/dosdevices/$letter:"
  echo "   drive ${letter^^}: is a tmpfs of $size KB at $small_drive"
}
# on_small_drive COMMAND...: runs COMMAND where the small drive's files can be seen.
on_small_drive() { "${small_drive_view[@]}" "$@"; }
