#!/usr/bin/env bash
# scripts/source-date gives the package's date in a checkout, in a copy of the tree without .git
# (as distributions build from a release tarball) and from SOURCE_DATE_EPOCH, which wins; it refuses
# a SOURCE_DATE_EPOCH that is not a number. scripts/copyright-file names the zlib licence and every
# library the stub links, with its version and its licence text quoted from its source.
#
#   packaging_scripts_test.sh SOURCE-FOLDER
set -euo pipefail
source=$1
fail() { echo "FAILED: $1"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree without .git: its newest file gives the date.
mkdir -p "$work/tree/scripts" "$work/tree/docs"
cp "$source/scripts/source-date" "$work/tree/scripts/"
echo old >"$work/tree/docs/old.txt" && touch -d @1000000000 "$work/tree/docs/old.txt" "$work/tree/scripts/source-date"
echo new >"$work/tree/docs/new.txt" && touch -d @1700000000 "$work/tree/docs/new.txt"
# Built files are not the source's date.
mkdir -p "$work/tree/build" && echo built >"$work/tree/build/x" && touch -d @1800000000 "$work/tree/build/x"
said=$(env -u SOURCE_DATE_EPOCH bash "$work/tree/scripts/source-date") || fail "no date for a tree without .git"
[ "$said" = 1700000000 ] || fail "a tree without .git is dated $said, not by its newest file (1700000000)"
said=$(SOURCE_DATE_EPOCH=1234 bash "$work/tree/scripts/source-date")
[ "$said" = 1234 ] || fail "SOURCE_DATE_EPOCH=1234 gave $said"
if SOURCE_DATE_EPOCH=yesterday bash "$work/tree/scripts/source-date" >/dev/null 2>"$work/err"; then
  fail "SOURCE_DATE_EPOCH=yesterday was taken"
fi
grep -q 'not a number' "$work/err" || fail "the refusal of SOURCE_DATE_EPOCH=yesterday says: $(cat "$work/err")"
# date(1) reads what it prints.
date -u -d "@$said" >/dev/null || fail "date cannot read $said"

if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  said=$(env -u SOURCE_DATE_EPOCH bash "$source/scripts/source-date")
  [ "$said" = "$(git -C "$source" log -1 --format=%ct)" ] || fail "a checkout is dated $said, not by its last commit"
fi

# The copyright file, from the libraries' sources that scripts/build-image-libs fetched.
sources=${ONESETUP_THIRDPARTY_DIR:-$source/build/thirdparty}/src
if ! ls -d "$sources"/libpng-* "$sources"/libjpeg-turbo-* "$sources"/xz-utils-* >/dev/null 2>&1; then
  echo "SKIPPED: no library sources in $sources (scripts/setup fetches them)"
  exit 77
fi
bash "$source/scripts/copyright-file" >"$work/copyright" || fail "scripts/copyright-file failed"
for line in '^Files: \*$' '^License: Zlib$' '^License: libpng-2.0$' '^License: IJG$' \
            '^Files: usr/lib/onesetup/onesetup-stub.exe$' 'documentation must state that "this software is based in part on the work of' \
            ' Permission is granted to anyone to use this software for any purpose,' 'winpthreads'; do
  grep -qE -- "$line" "$work/copyright" || fail "the copyright file has no line matching '$line'"
done
version=$(basename "$(ls -d "$sources"/libpng-* | tail -1)"); version=${version#libpng-}; version=${version%-*}
grep -q "libpng $version" "$work/copyright" || fail "the copyright file does not name libpng $version"
# Every field is a "Key: value" line, a continuation line that starts with a blank, or a blank line
# between paragraphs: nothing a reader of the format would stumble over.
if grep -nvE '^([A-Z][A-Za-z-]*: .*| .*|)$' "$work/copyright" | head -3 | grep -q .; then
  fail "lines outside the copyright format: $(grep -nvE '^([A-Z][A-Za-z-]*: .*| .*|)$' "$work/copyright" | head -3)"
fi
echo "passed"
