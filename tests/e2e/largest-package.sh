#!/usr/bin/env bash
# The largest installer the builder accepts starts. A stored package of one zero-filled file, sized
# so that the installer's image ends exactly at the builder's limit (kLargestStartingImage in
# pack/image_limit.h), reaches its licence page under Wine, and "拒 绝" ends it with exit code 0.
# One byte more is refused by the builder: exit code 1, the limit in its one line, nothing written.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin largest-package

limit_mib=$(sed -n 's/^inline constexpr uint64_t kLargestStartingImage = uint64_t{\([0-9]*\)} << 20;.*/\1/p' \
  "$root/pack/image_limit.h")
[ -n "$limit_mib" ] || { fail "no kLargestStartingImage in pack/image_limit.h"; e2e_end; }
limit=$((limit_mib << 20))
# The installers are about as large as the limit: they go as soon as they are done with.
trap 'rm -f "$work"/*.exe; cmake/wine-stop' EXIT

"$pack" init "$work/project" --name 演示软件 --quiet
rm -rf "$work/project/payload"
mkdir -p "$work/project/payload/演示软件"
zeros="$work/project/payload/演示软件/zeros.bin"
build_stored() {
  "$pack" build "$work/project/onesetup.toml" -o "$1" --stub "$root/$windows_build/onesetup-stub.exe" --stored -q
}
# image_end FILE: where the package section's bytes end in memory, and the image's size.
image_end() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(4096)
pe = struct.unpack_from('<I', data, 0x3C)[0]
count, optional_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
table = pe + 24 + optional_size
for i in range(count):
    name, size, address = struct.unpack_from('<8sII', data, table + 40 * i)
    if name.rstrip(b'\0') == b'.onepkg':
        print(address + size, struct.unpack_from('<I', data, pe + 24 + 56)[0])
PY
}

# A first build with an empty file shows where the package section starts and what surrounds the
# file; the file then takes up the rest.
: >"$zeros"
build_stored "$work/probe.exe"
read -r end _ < <(image_end "$work/probe.exe")
size=$((limit - end))
truncate -s "$size" "$zeros"
build_stored "$work/largest.exe"
read -r end image < <(image_end "$work/largest.exe")
same "the package section ends at the limit" "$limit" "$end"
same "the image's size is the limit" "$limit" "$image"
echo "   $(stat -c %s "$work/largest.exe") bytes, image of $image bytes, a file of $size zero bytes"

licence_title=$("$pack" inspect "$work/largest.exe" --field license_title)
started=$(date +%s)
start_installer "$work/largest.exe"
# The seal covers the whole package: under an emulated 32-bit processor the check takes a while.
if driver window "$licence_title" --timeout 600000 screen-rect >/dev/null; then
  ok "the licence page is on the screen after $(($(date +%s) - started)) s"
  shot licence-page
  click_at "$licence_title" "拒 绝"
else
  fail "no licence page"
fi
wait_installer 120
same "exit code after 拒 绝" 0 "$installer_code"
rm -f "$work/largest.exe" "$work/probe.exe"

truncate -s $((size + 1)) "$zeros"
code=0
said=$(build_stored "$work/past.exe" 2>&1) || code=$?
same "one byte more: exit code" 1 "$code"
same "one byte more: one line" 1 "$(wc -l <<<"$said")"
check "one byte more: the message names the image it needs and the limit" grep -qF \
  "($((limit + 1)) bytes) of image; the largest image known to start is $limit_mib MiB ($limit bytes)" <<<"$said"
echo "   $said"
check "one byte more: nothing written" test -z "$(find "$work" -maxdepth 1 -name 'past.exe*')"
e2e_end
