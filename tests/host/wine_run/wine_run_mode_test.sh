#!/usr/bin/env bash
# Where the kernel runs no 32-bit programs and qemu-i386 is at hand, but user namespaces are refused
# (a chroot, a container): cmake/wine-run runs 64-bit programs with Wine's 64-bit loader, says so
# once, and scripts/wine-can-run-32bit answers no, so the scripts pick the x86-64 build. The refusal
# is an `unshare` first on PATH that fails as the real one does there. Then, without it, the
# namespace runs 32-bit programs. Each part in a fresh prefix of its own.
#
#   wine_run_mode_test.sh SOURCE-FOLDER
set -euo pipefail
source=$1
cd "$source"

fail() { echo "FAILED: $1"; exit 1; }
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "SKIPPED: this machine runs Wine's 32-bit loader natively; there is no namespace to refuse"
  exit 77
fi
qemu=${ONESETUP_QEMU_DIR:-$source/build/qemu-i386}/qemu-i386
if [ ! -x "$qemu" ]; then
  echo "SKIPPED: no $qemu (scripts/setup fetches it)"
  exit 77
fi

mkdir -p build
work=$(mktemp -d "$source/build/wine-run-mode.XXXXXX")
stop() { for prefix in "$work"/refused "$work"/namespace; do ONESETUP_WINEPREFIX=$prefix cmake/wine-stop; done; }
trap 'stop; rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/unshare" <<'SH'
#!/bin/sh
echo "unshare: unshare failed: Operation not permitted" >&2
exit 1
SH
chmod +x "$work/bin/unshare"

echo "== unshare refused"
PATH="$work/bin:$PATH" scripts/wine-can-run-32bit && fail "wine-can-run-32bit says yes although unshare is refused"
# A prefix of its own, made here rather than copied from the template that the other tests share.
export ONESETUP_WINEPREFIX=$work/refused ONESETUP_WINE_TEMPLATE=none
for run in 1 2; do
  code=0
  PATH="$work/bin:$PATH" cmake/wine-run cmd /c 'echo %PROCESSOR_ARCHITECTURE%' >"$work/out$run" 2>"$work/err$run" ||
    code=$?
  echo "-- run $run: exit code $code, stdout: $(tr -d '\r' <"$work/out$run")"
  sed 's/^/   stderr: /' "$work/err$run"
  [ "$code" = 0 ] || fail "run $run: wine-run failed"
  [ "$(tr -d '\r' <"$work/out$run")" = AMD64 ] || fail "run $run: the program did not run as a 64-bit program"
done
[ ! -e "$ONESETUP_WINEPREFIX.state/namespace" ] || fail "a namespace was recorded although unshare is refused"
said=$(cat "$work/err1" "$work/err2" | grep -c "with Wine's 64-bit loader" || true)
[ "$said" = 1 ] || fail "the choice of the 64-bit loader was said $said times in two runs, not once"
grep -q "Operation not permitted" "$work/err1" || fail "the first run does not say why the namespace cannot be made"

echo "== this machine"
scripts/wine-can-run-32bit || fail "wine-can-run-32bit says no on this machine"
export ONESETUP_WINEPREFIX=$work/namespace
unset ONESETUP_WINE_TEMPLATE
code=0
cmake/wine-run 'C:\windows\syswow64\cmd.exe' /c 'echo %PROCESSOR_ARCHITECTURE%' >"$work/out3" 2>"$work/err3" || code=$?
echo "-- exit code $code, stdout: $(tr -d '\r' <"$work/out3")"
sed 's/^/   stderr: /' "$work/err3"
[ "$code" = 0 ] || fail "wine-run failed"
[ "$(tr -d '\r' <"$work/out3")" = x86 ] || fail "the 32-bit program did not run"
[ -e "$ONESETUP_WINEPREFIX.state/namespace" ] || fail "no namespace was made"
! grep -q "64-bit loader" "$work/err3" || fail "the 64-bit loader was chosen on this machine"
echo "passed"
