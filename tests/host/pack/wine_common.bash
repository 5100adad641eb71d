# Shared by the builder's tests that run an installer under Wine. Sourced after `source` (the
# project folder) is set; picks the build whose programs this machine's Wine runs.

# The product's 32-bit build where this machine's Wine runs 32-bit programs, else the 64-bit build.
source "$source/scripts/windows-preset.bash" 2>/dev/null
build=$source/build/$windows_preset
stub=$build/onesetup-stub.exe
driver=$build/tests/driver/onesetup-driver.exe

fail() { echo "FAILED: $1"; exit 1; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# skip_unless_built FILE...: exits 77 (skipped) when a Windows program is not built.
skip_unless_built() {
  local needed
  for needed in "$@"; do
    if [ ! -f "$needed" ]; then
      echo "SKIPPED: $needed is not built (build the windows presets first)"
      exit 77
    fi
  done
}

# show_licence_page SETUP.exe: runs the installer, reads its licence page with our driver and
# presses "拒 绝"; the driver's lines are in $output. The driver reads texts with a 2-second
# SendMessageTimeout: on a machine under heavy load a read can come back empty although the window
# holds the text. Such a run (every text empty) is repeated, up to three times; a run that reads
# texts must pass every check.
show_licence_page() {
  local attempt
  for attempt in 1 2 3; do
    # The driver's output comes through the Windows C library: its lines end in CR LF.
    output=$(timeout 300 "$source/cmake/wine-run" "$driver" run "$(windows_path "$1")" \
      wait-window 60000 controls click "拒 绝" exit 20000 2>&1 | tr -d '\r') || true
    echo "--- run $attempt"
    echo "$output"
    if grep -q '^control: Button|[0-9]*|.' <<<"$output"; then return; fi
    [ "$attempt" -lt 3 ] || fail "the driver read no texts in three runs"
  done
}
