#!/usr/bin/env bash
# Destination folders past the length of a plain Windows path: a folder of 272 characters, written
# into the folder box, and 安 装 clicked. Every payload file lands in it byte for byte and the
# temporary archive is gone. A payload with a deep tree (entry names of several hundred bytes, as
# node modules have) installs the same way.
#
# Wine takes plain paths of any length, Windows does not (248 characters for a folder, 260 for a
# file): the rule that makes depth no limit on Windows is checked in Wine's file trace
# (WINEDEBUG=trace+file), where every name past 247 characters that the installer hands to the
# file functions must be in the extended form "\\?\".
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_require python3
e2e_begin long-destination

software="LongPath"
licence_title="LongPath许可协议"
agreement_title="安装LongPath"
manifest() {  # manifest PAYLOAD
  e2e_manifest "$1" \
    "" \
    "[shortcut]" \
    "target = \"$software\\\\DemoApp.exe\""
}

# long_folder PREFIX LENGTH: a Windows folder of exactly LENGTH characters below C:\PREFIX, made of
# plain ASCII names (the file trace shows such names one character for one), with no trailing "\".
long_folder() {
  local folder="C:\\$1" level=0
  while [ "${#folder}" -lt "$2" ]; do
    level=$((level + 1))
    folder+="\\level-$level-abcdefghijklmnopqrstuvwxyz-0123456789"
  done
  folder=${folder:0:$2}
  while [[ $folder == *'\' || $folder == *'-' ]]; do folder=${folder%?}x; done
  echo "$folder"
}

# install_into INSTALLER PAYLOAD FOLDER TRACE: installs into FOLDER (made first, as the folder
# dialog only gives existing folders; written into the folder box) with Wine's file trace in TRACE,
# and checks the outcome.
install_into() {
  local installer=$1 payload=$2 folder=$3 trace=$4 folder_unix
  folder_unix=$(host_path "$folder")
  mkdir -p "$folder_unix"
  WINEDEBUG=trace+file cmake/wine-run "$(windows_path "$installer")" >/dev/null 2>"$trace" &
  installer_job=$!
  wait_window "$licence_title"
  click_at "$licence_title" "接 受"
  wait_window "$agreement_title"
  driver window "$agreement_title" set-text $id_folder_box "$folder" >/dev/null
  same "${#folder} characters: the folder box holds the folder" "$folder" \
    "$(control_text "$agreement_title" $id_folder_box)"
  click_at "$agreement_title" "安 装"
  wait_installer 300
  same "${#folder} characters: exit code" 0 "$installer_code"
  check_installed_files "$payload" "$folder_unix"
  check "${#folder} characters: the temporary archive is gone" test ! -e "$folder_unix/${software}安装包文件.zip"
}

# check_extended_names TRACE FOLDER MINIMUM: every name of the trace that lies in FOLDER's tree and
# is longer than 247 characters is in the "\\?\" form, and at least MINIMUM such names were used.
# Wine shows a name as L"..." with "\\" for "\" and \xHHHH for other characters, and cuts it after
# about 290 shown characters (then "..." follows): a cut name is longer than 247 characters here,
# as the folder's first 272 characters are plain ASCII. NT names ("\??\") and Unix names are
# Wine's own translations, not what the installer passed. The names are read up to the deletion of
# the temporary archive, the last file call of the extraction (the shortcut and the launch follow).
check_extended_names() {
  local said status=0
  said=$(python3 - "$1" "$2" "$3" <<'PY'
import re, sys
trace, folder, minimum = sys.argv[1], sys.argv[2], int(sys.argv[3])
top = folder.split('\\')[1].lower()
quoted = re.compile(r'L"((?:[^"\\]|\\.)*)"(\.\.\.)?')
escapes = {'n': '\n', 'r': '\r', 't': '\t'}
def decode(shown):
    return re.sub(r'\\([0-9a-f]{4}|.)',
                  lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4 else escapes.get(m.group(1), m.group(1)),
                  shown)
plain, extended, ended = [], 0, False
for line in open(trace, encoding='utf-8', errors='replace'):
    if ':file:' not in line:
        continue
    for match in quoted.finditer(line):
        name, cut = decode(match.group(1)), bool(match.group(2))
        if name.startswith('\\??\\') or name.startswith('/'):
            continue
        bare = name[4:] if name.startswith('\\\\?\\') else name
        if top not in bare.lower().replace('/', '\\').split('\\')[:2]:
            continue
        ended = ended or ':file:DeleteFileW ' in line
        if len(name) < 248 and not cut:
            continue
        if name.startswith('\\\\?\\'):
            extended += 1
        else:
            plain.append(line.strip()[:200])
    if ended:
        break
print(f"{extended} long names in the extended form, {len(plain)} plain")
for line in plain[:5]:
    print("   plain: " + line)
sys.exit(0 if not plain and extended >= minimum else 1)
PY
) || status=$?
  if [ "$status" -eq 0 ]; then ok "file trace: $said"; else fail "file trace: $said"; fi
}

make_payload "$work/payload" "$software"
manifest payload >"$work/manifest.toml"
build_installer "$work/manifest.toml" "$work/setup.exe"
folder=$(long_folder onesetup-long 272)
install_into "$work/setup.exe" "$work/payload" "$folder" "$work/trace.txt"
# The archive, its folders and the five payload files at the least.
check_extended_names "$work/trace.txt" "$folder" 8

# A deep tree: names in the archive of more than 600 bytes below the same kind of folder, so that
# the installed files' paths pass 900 characters.
deep="$work/deep-payload/$software"
make_payload "$work/deep-payload" "$software"
nested="$deep"
for level in 1 2 3 4 5 6 7 8 9 10 11 12; do
  nested+="/node_modules/package-of-level-$level-with-a-long-name"
done
mkdir -p "$nested/lib" "$nested/数据"
head -c 30000 /dev/urandom >"$nested/lib/index.js"
printf '深处的文件\n' >"$nested/数据/说明.txt"
manifest deep-payload >"$work/deep-manifest.toml"
build_installer "$work/deep-manifest.toml" "$work/deep-setup.exe"
folder=$(long_folder onesetup-deep 272)
install_into "$work/deep-setup.exe" "$work/deep-payload" "$folder" "$work/deep-trace.txt"
check_extended_names "$work/deep-trace.txt" "$folder" 10

e2e_end
