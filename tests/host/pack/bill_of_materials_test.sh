#!/usr/bin/env bash
# The bill of materials of `build --sbom` and `inspect --sbom`: valid against CycloneDX's published
# JSON schema (strictly), and true to the file it describes: the installer's SHA-256 and size,
# every payload file with its size, SHA-256 and CRC-32 computed here from the payload, the stub's
# components as the stub records them, the serial number as RFC 4122 derives it from the
# installer's digest, the time from SOURCE_DATE_EPOCH. A signed installer is described as signed.
# Also the places refused for the document. Exits 77 (skipped) when the stub or the checker is
# missing.
#
#   bill_of_materials_test.sh ONESETUP-PACK SOURCE-FOLDER
set -euo pipefail
pack=$1
source=$2

. "$(dirname "${BASH_SOURCE[0]}")/wine_common.bash"
skip_unless_built "$stub"
validator=$source/build/bom-validator/node_modules
if [ ! -d "$validator" ] || ! command -v node >/dev/null; then
  echo "SKIPPED: the CycloneDX checker is not installed in build/bom-validator (scripts/setup installs it)"
  exit 77
fi
validate() { NODE_PATH=$validator node "$source/tests/host/pack/bom_validator/validate.js" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$pack" init "$work/project" --name 演示软件 --quiet
mkdir -p "$work/project/payload/演示软件/数据"
head -c 300000 /dev/urandom >"$work/project/payload/演示软件/数据/随机.bin"
printf 'x' >"$work/project/payload/演示软件/one byte.txt"
: >"$work/project/payload/演示软件/empty.txt"
cat >>"$work/project/onesetup.toml" <<'TOML'
version = "3.1.4.1"
publisher = "示例软件公司"
TOML

check() {  # check DOCUMENT INSTALLER HASHED: the document against the files, in Python
  python3 - "$@" "$work/project/payload" "$stub" <<'PY'
import hashlib, json, os, sys, uuid, zlib
document, installer, hashed, payload, stub = sys.argv[1:6]
bom = json.load(open(document, encoding="utf-8"))
def fail(message):
    print("FAILED:", document, message); sys.exit(1)
def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()
component = bom["metadata"]["component"]
digest = sha256(installer)
if component["hashes"] != [{"alg": "SHA-256", "content": digest}]: fail("installer hash %s" % component["hashes"])
properties = {p["name"]: p["value"] for p in component["properties"]}
if properties["onesetup:size"] != str(os.path.getsize(installer)): fail("installer size")
if properties["onesetup:file-name"] != os.path.basename(installer): fail("installer name")
if (component["name"], component.get("version"), component.get("publisher")) != ("演示软件", "3.1.4.1", "示例软件公司"):
    fail("installer identity %s" % component)
expected_serial = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, "onesetup:installer:sha256:" + digest))
if bom["serialNumber"] != expected_serial: fail("serial %s, not %s" % (bom["serialNumber"], expected_serial))
if bom["metadata"].get("timestamp") != "2024-02-29T12:34:56Z": fail("timestamp %s" % bom["metadata"].get("timestamp"))
files = {c["name"]: c for c in bom["components"] if c["type"] == "file"}
on_disk = {}
for folder, _, names in os.walk(payload):
    for name in names:
        path = os.path.join(folder, name)
        on_disk[os.path.relpath(path, payload).replace(os.sep, "/")] = path
if sorted(files) != sorted(on_disk): fail("files %s, not %s" % (sorted(files), sorted(on_disk)))
for name, path in on_disk.items():
    data = open(path, "rb").read()
    entry = files[name]
    props = {p["name"]: p["value"] for p in entry["properties"]}
    if props["onesetup:size"] != str(len(data)): fail(name + " size")
    if props["onesetup:crc32"] != "%08x" % zlib.crc32(data): fail(name + " crc")
    if hashed == "yes" and entry.get("hashes") != [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]:
        fail(name + " sha256 %s" % entry.get("hashes"))
    if hashed == "no" and "hashes" in entry: fail(name + " has a hash the archive cannot give")
note = {p["name"]: p["value"] for p in bom["metadata"]["properties"]}["onesetup:payload-hashes"]
if ("CRC-32" in note) != (hashed == "no"): fail("the note on the payload's hashes: " + note)
stub_component = [c for c in bom["components"] if c["bom-ref"] == "stub"][0]
libraries = {c["name"]: c["version"] for c in stub_component["components"]}
for name in ("zlib", "libpng", "libjpeg-turbo", "liblzma", "mingw-w64-runtime", "gcc-runtime"):
    if not libraries.get(name): fail("no %s in the stub's components: %s" % (name, libraries))
if not stub_component.get("version"): fail("the stub has no version")
# Each library's version is the one the stub's record holds, byte for byte.
record = open(stub, "rb").read()
for name, version in libraries.items():
    if ("%s %s\n" % (name, version)).encode() not in record: fail("%s %s is not in the stub's record" % (name, version))
refs = {c["bom-ref"] for c in bom["components"]} | {c["bom-ref"] for c in stub_component["components"]} | {"installer"}
for dependency in bom["dependencies"]:
    for ref in [dependency["ref"]] + dependency["dependsOn"]:
        if ref not in refs: fail("dependency on an unknown reference " + ref)
print("ok:", document)
PY
}

export SOURCE_DATE_EPOCH=1709210096  # 2024-02-29 12:34:56 UTC
for compression in deflate lzma; do
  "$pack" build "$work/project" -o "$work/setup-$compression.exe" --stub "$stub" --quiet \
    --compression "$compression" --sbom "$work/build-$compression.cdx.json"
  "$pack" inspect "$work/setup-$compression.exe" --sbom "$work/inspect-$compression.cdx.json" >/dev/null
  validate "$work/build-$compression.cdx.json" "$work/inspect-$compression.cdx.json"
  check "$work/build-$compression.cdx.json" "$work/setup-$compression.exe" yes
  check "$work/inspect-$compression.cdx.json" "$work/setup-$compression.exe" no
  # The same installer has the same document, built again.
  "$pack" build "$work/project" -o "$work/again.exe" --stub "$stub" --quiet --compression "$compression" \
    --sbom "$work/again.cdx.json"
  cmp -s "$work/build-$compression.cdx.json" <(sed "s/again\.exe/setup-$compression.exe/" "$work/again.cdx.json") ||
    { diff "$work/build-$compression.cdx.json" "$work/again.cdx.json" | head; fail "a second build's document differs"; }
done

# Signed: the document describes the file as shipped, after signing.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  (
    cd "$work"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 2 -subj '/CN=Throwaway' \
      -addext extendedKeyUsage=codeSigning 2>/dev/null
    printf 'pw\n' >password.txt
    openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 -passout file:password.txt
  )
  "$pack" build "$work/project" -o "$work/signed.exe" --stub "$stub" --quiet --sbom "$work/signed.cdx.json" \
    --sign-pkcs12 "$work/signer.p12" --sign-password-file "$work/password.txt"
  validate "$work/signed.cdx.json"
  check "$work/signed.cdx.json" "$work/signed.exe" yes
else
  echo "note: osslsigncode or openssl missing, the signed case is not run"
fi

# Places the document may not take: the installer itself, an input, a folder. Nothing is written.
refused() {  # refused CODE WHAT SBOM-PATH
  local code=0 said
  said=$("$pack" build "$work/project" -o "$work/refused.exe" --stub "$stub" --quiet --sbom "$3" 2>&1) || code=$?
  [ "$code" = "$1" ] || fail "--sbom $2: exit $code, not $1 ($said)"
  [ ! -e "$work/refused.exe" ] || fail "--sbom $2: an installer was written"
  echo "ok: --sbom $2 refused: $said"
}
refused 2 "the installer" "$work/refused.exe"
refused 1 "the manifest" "$work/project/onesetup.toml"
refused 1 "a folder" "$work/project"
refused 1 "inside the payload" "$work/project/payload/bom.json"
grep -q '^version = "3.1.4.1"' "$work/project/onesetup.toml" || fail "the manifest was overwritten"
echo "passed"
