#!/bin/bash
# Builds the Debian package with cpack and holds it to Debian's own checks:
# lintian must report no error and no warning, desktop-file-validate must have
# nothing to say about the desktop entry. Then checks what those tools do not:
# the entry's icon and program are in the package, the copyright file parses
# as Debian's machine-readable format and carries LICENSE's text, and the
# changelog has an entry for the package's version.
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when a checking tool is not installed.
set -u
cpack=$1
build=$(cd "$2" && pwd) source=$(cd "$3" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

missing=""
for cmd in lintian desktop-file-validate dpkg-deb dpkg-parsechangelog /usr/bin/python3; do
  command -v "$cmd" >/dev/null || missing="$missing $cmd"
done
if [ -z "$missing" ] && ! /usr/bin/python3 -c "import debian.copyright" 2>/dev/null; then
  missing=" python3-debian"
fi
if [ -n "$missing" ]; then
  echo "SKIP: not installed:$missing (scripts/install-deps.sh, run by make test, installs them)"
  exit 77
fi

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not build the package"
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages, not one: ${debs[*]##*/}"
deb=${debs[0]}
echo "package: ${deb##*/}"

echo "--- lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>&1 |
  grep -v "running with root privileges is not recommended"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors or warnings"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack the package"
cd "$work/root" || exit 1

echo "--- desktop-file-validate"
entry=usr/share/applications/bmp565.desktop
[ -f "$entry" ] || fail "no $entry in the package"
validate=$(desktop-file-validate "$entry" 2>&1)
status=$?
[ -z "$validate" ] && [ $status -eq 0 ] || fail "desktop-file-validate on $entry: $validate"

field() { sed -n "s/^$1=//p" "$entry"; }
icon=$(field Icon) program=$(field Exec)
icon_file=usr/share/icons/hicolor/scalable/apps/$icon.svg
[ -n "$icon" ] && [ -f "$icon_file" ] || fail "the entry names icon '$icon', but the package has no $icon_file"
[ -x "usr/bin/${program%% *}" ] || fail "the entry runs '$program', which is not in usr/bin of the package"

/usr/bin/python3 - "$icon_file" usr/share/doc/bmp565/copyright "$source/LICENSE" <<'EOF' || fail "icon or copyright file"
import sys
import xml.etree.ElementTree as ET
from debian.copyright import Copyright

icon, copyright_path, license_path = sys.argv[1:]
root = ET.parse(icon).getroot()
if root.tag != "{http://www.w3.org/2000/svg}svg":
    sys.exit(f"{icon}: the root element is {root.tag}, not an SVG one")

# strict: a field or paragraph that breaks the format raises.
with open(copyright_path, encoding="utf-8") as f:
    c = Copyright(f, strict=True)
texts = {p.license.synopsis: p.license.text for p in c.all_license_paragraphs()}
main = None
for files in c.all_files_paragraphs():
    name = files.license.synopsis
    if not (files.license.text or texts.get(name)):
        sys.exit(f"{copyright_path}: licence {name} of {files.files} has no text")
    if files.files == ("*",):
        main = texts.get(name) or files.license.text

with open(license_path, encoding="utf-8") as f:
    license_text = f.read()
body = license_text[license_text.index("Permission is hereby granted"):]
if main is None or main.split() != body.split():
    sys.exit(f"{copyright_path}: the licence text of Files: * differs from LICENSE")
print(f"copyright: {len(list(c.all_files_paragraphs()))} Files paragraphs, licence text as in LICENSE")
EOF

version=$(dpkg-deb -f "$deb" Version)
logged=$(zcat usr/share/doc/bmp565/changelog.gz | dpkg-parsechangelog -l - -S Version)
[ "$logged" = "$version" ] || fail "the changelog's latest entry is $logged, the package is $version: add an entry to packaging/changelog"

echo "PASS: ${deb##*/} passes lintian and desktop-file-validate"
