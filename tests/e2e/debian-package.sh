#!/usr/bin/env bash
# The Debian package installed as a packager installs it: into a minimal Debian 12 root made by
# debootstrap from the package registry this machine's apt already uses (no compiler, no source
# tree), with `apt install ./onesetup-pack_*.deb`. There `--version`, `init`, `build` (deflate and
# lzma), `inspect` and `sign` with a throwaway certificate must work, and `apt remove` must leave
# nothing of the package behind. Slow (a few minutes, mostly debootstrap's downloads): runs only
# with ONESETUP_TEST_PACKAGE=1. Needs root, debootstrap and the package from scripts/package.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${ONESETUP_TEST_PACKAGE:-}" != 1 ]; then
  echo "SKIPPED: slow; run with ONESETUP_TEST_PACKAGE=1"
  exit 77
fi
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "SKIPPED: needs root and debootstrap"
  exit 77
fi
deb=$(ls "$root_dir"/dist/onesetup-pack_*.deb 2>/dev/null | tail -1)
[ -n "$deb" ] || { echo "no package in dist/: run scripts/package first" >&2; exit 1; }

# The registry apt already uses: the first Debian archive address of its sources.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)

work=$(mktemp -d "$root_dir/build/debian-package.XXXXXX")
chroot_dir="$work/root"
cleanup() {
  umount "$chroot_dir/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start=$(date +%s)
debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log"; exit 1; }
echo "debootstrap: $(( $(date +%s) - start )) s"
mount -t proc proc "$chroot_dir/proc"
in_root() { chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# What the root holds before, to compare with what it holds after the removal.
snapshot() {
  (cd "$chroot_dir" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache -o -path ./var/lib/apt \
     -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./root \) -prune -o -print | sort)
}
snapshot >"$work/before"
if in_root sh -c 'command -v cc || command -v gcc || command -v g++'; then echo "the root holds a compiler" >&2; exit 1; fi

# A throwaway certificate, made outside (the root has no openssl).
mkdir -p "$chroot_dir/tmp/w"
(cd "$chroot_dir/tmp/w" &&
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj '/CN=Throwaway Signer' 2>/dev/null &&
  printf 'throwaway\n' >password.txt &&
  openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout file:password.txt)
cp "$deb" "$chroot_dir/tmp/"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

in_root sh -ec '
  cd /tmp/w
  onesetup-pack --version
  onesetup-pack init mysoft
  onesetup-pack build mysoft -o deflate.exe
  onesetup-pack build mysoft -o lzma.exe --compression lzma
  onesetup-pack inspect lzma.exe | grep -q "^software_name: mysoft$"
  onesetup-pack sign deflate.exe -o signed.exe --sign-pkcs12 cert.p12 --sign-password-file password.txt
  test "$(onesetup-pack inspect signed.exe --field signer --ca-file cert.pem)" = "/CN=Throwaway Signer"
  onesetup-pack inspect signed.exe --require-signature --ca-file cert.pem --json >signed.json
  onesetup-pack help build | grep -q "^Usage: onesetup-pack build"
  man -w onesetup-pack 2>/dev/null || test -f /usr/share/man/man1/onesetup-pack.1.gz
  test -f /usr/share/bash-completion/completions/onesetup-pack
'
mkdir -p "$root_dir/build/test-logs"
# Installed under Wine by packaged-builders.sh, which runs next.
cp "$chroot_dir/tmp/w/deflate.exe" "$root_dir/build/test-logs/debian-package-deflate.exe"
cp "$chroot_dir/tmp/w/lzma.exe" "$root_dir/build/test-logs/debian-package-lzma.exe"

# Every file of the package, and the folders only it has, go with `apt remove`; what else the
# removal and autoremove leave differs from the start only in state the dependencies keep (their
# conffiles under /etc).
in_root dpkg -L onesetup-pack >"$work/owned"
in_root apt-get remove -y -qq onesetup-pack >/dev/null
in_root apt-get autoremove -y -qq >/dev/null
left=0
while read -r path; do
  [ -e "$chroot_dir$path" ] || continue
  if [ ! -d "$chroot_dir$path" ] || [[ $path == *onesetup* ]]; then echo "left behind: $path" >&2; left=1; fi
done <"$work/owned"
snapshot >"$work/after"
extra=$(diff "$work/before" "$work/after" | grep '^[<>]' | grep -v '^> ./etc/' || true)
if [ -n "$extra" ]; then
  printf '%s\n' "$extra" >&2
  echo "the root differs from its start after apt remove and autoremove (lines above)" >&2
  left=1
fi
[ "$left" -eq 0 ]
echo "passed in $(( $(date +%s) - start )) s"
