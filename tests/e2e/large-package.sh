#!/usr/bin/env bash
# A package of gigabytes through the pages of the real installer. A generated payload (a few large
# files and many small ones, ONESETUP_LARGE_GIB gigabytes in all, 1.25 by default: past the
# 1 GiB that a package mapped with the image cannot pass in a 32-bit process) is built stored
# (or with ONESETUP_LARGE_COMPRESSION), the installer reaches its licence page, installs into a
# fresh folder and every file is compared. While it installs the window is asked every second
# whether it answers (IsHungAppWindow); it must never be reported as not responding. Prints the
# time to the licence page, the installation's time and its MB/s, and, where Wine runs the 32-bit
# build natively (or for the x86-64 build), the largest anonymous resident memory of the
# installer's process seen at those moments: the kernel's count for the Wine process, which holds
# the installer's private memory and Wine's own (through qemu-i386 it would be the emulator's).
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin large-package

gib=${ONESETUP_LARGE_GIB:-1.25}
compression=${ONESETUP_LARGE_COMPRESSION:-stored}
software="大型软件"
licence_title="大型软件许可协议"
agreement_title="安装大型软件"
payload="$work/payload"
folder='C:\大型目标'
folder_unix=$(host_path "$folder")
# The payload, the installer and the installation are each as large as the package: all go at the end.
trap 'rm -rf "$payload" "$work/setup.exe" "$folder_unix"; cmake/wine-stop' EXIT
elapsed() { awk -v now="$(date +%s.%N)" -v then="$1" 'BEGIN { printf "%.1f", now - then }'; }
# The Linux process of the installer in this test's prefix, where Wine runs it as one.
installer_process() {
  local process
  for process in /proc/[0-9]*; do
    [ "$(cat "$process/comm" 2>/dev/null)" = setup.exe ] || continue
    tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$ONESETUP_WINEPREFIX" || continue
    echo "${process#/proc/}"
    return
  done
}

rm -rf "$payload" "$folder_unix"
make_payload "$payload" "$software"
python3 - "$payload/$software" "$gib" <<'PY'
import os, random, sys
top, total = sys.argv[1], int(float(sys.argv[2]) * (1 << 30))
random.seed(7)
os.makedirs(os.path.join(top, '小文件'), exist_ok=True)
used = 0
for i in range(3000):
    size = random.randint(1, 8192)
    with open(os.path.join(top, '小文件', f'文件{i:04}.dat'), 'wb') as f:
        f.write(random.randbytes(size))
    used += size
# Three large files of 1 MiB blocks, half random and half one repeated byte: stored packages keep
# their full size, deflate and lzma find something to take.
each = (total - used) // 3
block = 1 << 20
for n in range(3):
    with open(os.path.join(top, f'大文件{n}.bin'), 'wb') as f:
        left = each
        while left > 0:
            piece = (random.randbytes(block) if random.random() < 0.5 else bytes([n + 1]) * block)[:left]
            f.write(piece)
            left -= len(piece)
PY
payload_bytes=$(du -sb "$payload" | cut -f1)

cat >"$work/manifest.toml" <<EOF
software_name = "$software"
payload = "payload"
compression = "$compression"
license_title = "$licence_title"
agreement_title = "$agreement_title"
run_after_install = "$software\\\\DemoApp.exe --large"
EOF
# The builder's peak resident memory, as the system counts it for a finished child.
started=$(date +%s.%N)
builder_peak=$(python3 - "$pack" build "$work/manifest.toml" -o "$work/setup.exe" \
  --stub "$root/$windows_build/onesetup-stub.exe" -q <<'PY'
import resource, subprocess, sys
code = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024 if code == 0 else 'failed')
PY
)
[ "$builder_peak" != failed ] || { fail "the builder failed"; e2e_end; }
echo "   built $(stat -c %s "$work/setup.exe") bytes ($compression) from $payload_bytes bytes in $(elapsed "$started") s," \
  "the builder's peak resident memory $builder_peak MiB"

mkdir -p "$folder_unix"
started=$(date +%s.%N)
start_installer "$work/setup.exe"
if driver window "$licence_title" --timeout 900000 screen-rect >/dev/null; then
  ok "the licence page is on the screen after $(elapsed "$started") s"
else
  fail "the licence page did not come"
  e2e_end
fi
click_at "$licence_title" "接 受"
wait_window "$agreement_title"
driver window "$agreement_title" set-text $id_folder_box "$folder" >/dev/null
click_at "$agreement_title" "安 装"
started=$(date +%s.%N)
asked=0
hung=0
read -r wine_mode _ < <(cmake/wine-mode)
process=
[ "$wine_mode" = namespace ] || process=$(installer_process)
anonymous_peak=0
readings=0
while is_running "$installer_job" && [ ! -e "$folder_unix/$software/received-arguments.txt" ]; do
  if [ -n "$process" ]; then
    anonymous=$(awk '/^RssAnon:/ { print $2 }' "/proc/$process/status" 2>/dev/null || true)
    [ -z "$anonymous" ] || readings=$((readings + 1))
    [ "${anonymous:-0}" -le "$anonymous_peak" ] || anonymous_peak=$anonymous
  fi
  # No answer when the window has just been hidden at the end.
  said=$(driver window "$agreement_title" --timeout 2000 responding 2>/dev/null) || true
  answer=$(sed -n 's/^responding: OnesetupInstallerWindow|.*|//p' <<<"$said")
  if [ -n "$answer" ]; then
    echo "   $(elapsed "$started") s: responding $answer"
    asked=$((asked + 1))
    [ "$answer" = yes ] || hung=$((hung + 1))
  fi
  sleep 1
done
seconds=$(elapsed "$started")
wait_installer 600
driver window "onesetup 演示" --timeout 10000 close >/dev/null || true
same "installer exit code" 0 "$installer_code"
check "the window was asked whether it answers during the installation ($asked times)" test "$asked" -gt 0
same "times the window was reported as not responding" 0 "$hung"
echo "   installed $payload_bytes bytes in $seconds s: $(awk -v b="$payload_bytes" -v s="$seconds" 'BEGIN { printf "%.0f", b / 1048576 / s }') MB/s"
if [ "$anonymous_peak" -gt 0 ]; then
  echo "   the installer's process: largest anonymous resident memory seen $((anonymous_peak / 1024)) MiB ($readings readings)"
fi
check_installed_files "$payload" "$folder_unix"
check "the temporary archive is gone" test ! -e "$folder_unix/${software}安装包文件.zip"
e2e_end
