#!/usr/bin/env bash
# Round trip through Windows: an installer made by `onesetup-pack build`, run under Wine and read
# from outside by our Win32 driver, shows the manifest's licence title as its caption and the
# licence file's text (with CR LF line breaks) in its text area; "拒 绝" ends it with exit code 0.
# Exits 77 (skipped) when the Windows side (stub and driver) is not built.
#
#   wine_round_trip_test.sh ONESETUP-PACK SOURCE-FOLDER
set -euo pipefail
pack=$1
source=$2

# The product's 32-bit stub where this machine's Wine runs 32-bit programs, else the 64-bit build.
if "$source/scripts/wine-can-run-32bit" 2>/dev/null; then build=$source/build/windows; else build=$source/build/windows64; fi
stub=$build/onesetup-stub.exe
driver=$build/tests/driver/onesetup-driver.exe
for needed in "$stub" "$driver"; do
  if [ ! -f "$needed" ]; then
    echo "skipped: $needed is not built (build the windows presets first)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pack" init "$work/project" --name 演示软件 --quiet
printf '第一行：许可条款\n第二行 second line\n' > "$work/project/license.txt"
"$pack" build "$work/project/onesetup.toml" -o "$work/setup.exe" --stub "$stub" --quiet \
  --set "license_title=演示软件许可协议 (test)"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
fail() { echo "FAILED: $1"; exit 1; }

# The driver reads texts with a 2-second SendMessageTimeout: on a machine under heavy load a read
# can come back empty although the window holds the text. Such a run (every text empty) is
# repeated, up to three times; a run that reads texts must pass every check.
for attempt in 1 2 3; do
  # The driver's output comes through the Windows C library: its lines end in CR LF.
  output=$(timeout 300 "$source/cmake/wine-run" "$driver" run "$(windows_path "$work/setup.exe")" \
    wait-window 60000 controls click "拒 绝" exit 20000 2>&1 | tr -d '\r') || true
  echo "--- run $attempt"
  echo "$output"
  if grep -q '^control: Button|[0-9]*|.' <<<"$output"; then break; fi
  [ "$attempt" -lt 3 ] || fail "the driver read no texts in three runs"
done

grep -qxF 'window: 演示软件许可协议 (test)' <<<"$output" || fail "the caption is not the licence title"
grep -qF '|第一行：许可条款\r\n第二行 second line\r\n|' <<<"$output" || fail "the text area does not hold the licence"
grep -qxF 'exit: 0' <<<"$output" || fail "the installer did not end with exit code 0"
echo "passed"
