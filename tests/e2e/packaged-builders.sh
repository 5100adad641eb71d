#!/usr/bin/env bash
# What the packaged builders make installs. The Windows archive from scripts/package is unpacked
# into the Wine prefix: its onesetup-pack.exe, given no --stub, finds the stub beside itself, and
# `init` and `build` there make an installer that installs through the pages. The installers that
# the Debian package's builder made in debian-package.sh's Debian root (deflate and lzma) install
# too. Runs with ONESETUP_TEST_PACKAGE=1, after scripts/package (and debian-package.sh for the second
# part).
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
if [ "${ONESETUP_TEST_PACKAGE:-}" != 1 ]; then
  echo "SKIPPED: runs with the package test; set ONESETUP_TEST_PACKAGE=1"
  exit 77
fi
zip_file=$(ls "$root"/dist/onesetup-pack-*-windows.zip 2>/dev/null | tail -1)
[ -n "$zip_file" ] || { echo "no Windows archive in dist/: run scripts/package first" >&2; exit 1; }
e2e_require unzip
e2e_begin packaged-builders

# install_through_pages INSTALLER FOLDER LICENCE AGREEMENT: accepts, installs into FOLDER, waits.
install_through_pages() {
  start_installer "$1"
  wait_window "$3"
  click_at "$3" "接 受"
  wait_window "$4"
  driver window "$4" set-text $id_folder_box "$2" >/dev/null
  click_at "$4" "安 装"
  wait_installer 300
}

tools="$drive_c/工具"
mkdir -p "$tools"
unzip -q "$zip_file" -d "$tools"
builder=$(ls -d "$tools"/onesetup-pack-*-windows)/onesetup-pack.exe
check "the archive holds the builder and the stub side by side" test -f "$(dirname "$builder")/onesetup-stub.exe"
project="$drive_c/项目"
mkdir -p "$project"
# Run from the project's folder, as a packager would: no --stub anywhere.
(cd "$project" && "$root/cmake/wine-run" "$(windows_path "$builder")" init zipsoft >"$work/init.txt" 2>&1)
check "init made a project" test -f "$project/zipsoft/onesetup.toml"
(cd "$project" && "$root/cmake/wine-run" "$(windows_path "$builder")" build zipsoft -o setup.exe -q >"$work/build.txt" 2>&1)
check "build made an installer without --stub" test -f "$project/setup.exe"
licence=$("$pack" inspect "$project/setup.exe" --field license_title)
agreement=$("$pack" inspect "$project/setup.exe" --field agreement_title)
mkdir -p "$drive_c/压缩包目标"
install_through_pages "$project/setup.exe" 'C:\压缩包目标' "$licence" "$agreement"
same "the Windows builder's installer: exit code" 0 "$installer_code"
check_installed_files "$project/zipsoft/payload" "$drive_c/压缩包目标"

for kind in deflate lzma; do
  made="$root/build/test-logs/debian-package-$kind.exe"
  if [ ! -f "$made" ]; then
    echo "   no $made: debian-package.sh did not run"
    continue
  fi
  licence=$("$pack" inspect "$made" --field license_title)
  agreement=$("$pack" inspect "$made" --field agreement_title)
  mkdir -p "$drive_c/debian-$kind"
  install_through_pages "$made" "C:\\debian-$kind" "$licence" "$agreement"
  same "the Debian package's $kind installer: exit code" 0 "$installer_code"
  check "the Debian package's $kind installer installed its files" test -n "$(find "$drive_c/debian-$kind" -type f | head -1)"
done
e2e_end
