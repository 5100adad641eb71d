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

. "$(dirname "${BASH_SOURCE[0]}")/wine_common.bash"
skip_unless_built "$stub" "$driver"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pack" init "$work/project" --name 演示软件 --quiet
printf '第一行：许可条款\n第二行 second line\n' > "$work/project/license.txt"
"$pack" build "$work/project/onesetup.toml" -o "$work/setup.exe" --stub "$stub" --quiet \
  --set "license_title=演示软件许可协议 (test)"

show_licence_page "$work/setup.exe"

grep -qxF 'window: 演示软件许可协议 (test)' <<<"$output" || fail "the caption is not the licence title"
grep -qF '|第一行：许可条款\r\n第二行 second line\r\n|' <<<"$output" || fail "the text area does not hold the licence"
grep -qxF 'exit: 0' <<<"$output" || fail "the installer did not end with exit code 0"
echo "passed"
