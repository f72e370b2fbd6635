#!/bin/bash
# The package as Debian packagers build it: a Release build with
# dpkg-buildflags' hardening flags. BUILD_DIR, when it is such a build (the
# release build of `make test` is configured so: packaging/buildflags.sh),
# is packed as it stands, its flags compared with dpkg-buildflags' own first;
# otherwise packaging/build-deb.sh builds the project afresh in a folder of
# the test's. Then:
# - the build has no compiler warning (CI holds warnings as errors; a build
#   reused has BMP565_WERROR on), and its tool and the packaged, stripped
#   one convert a BMP, a PNG and a JPEG right; the packaged tool carries its
#   C++ runtime (static libstdc++);
# - packing the same build again, an hour later by the files' times, gives
#   the same bytes (SOURCE_DATE_EPOCH decides every time stamp inside);
# - lintian reports no error, no warning and no hardening tag;
#   desktop-file-validate has nothing to say about the desktop entry;
# - what those tools do not check: the entry's icon and program are in the
#   package, the copyright file parses as Debian's machine-readable format
#   and carries LICENSE's text, and the changelog has an entry for the
#   package's version.
#   package_test.sh SOURCE_DIR [BUILD_DIR]
# Exit 77 (skipped) when a checking tool is not installed.
set -u
source=$(cd "$1" && pwd) || exit 1
data=$source/tests/data
work=$(mktemp -d)
# Kept for a look when the test fails.
trap 'case $? in 0 | 77) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT
fail() { echo "FAIL: $*"; exit 1; }

missing=""
for cmd in lintian desktop-file-validate dpkg-deb dpkg-buildflags dpkg-parsechangelog /usr/bin/python3; do
  command -v "$cmd" >/dev/null || missing="$missing $cmd"
done
if [ -z "$missing" ] && ! /usr/bin/python3 -c "import debian.copyright" 2>/dev/null; then
  missing=" python3-debian"
fi
if [ -n "$missing" ]; then
  echo "SKIP: not installed:$missing (scripts/install-deps.sh, run by make test, installs them)"
  exit 77
fi

# The time stamp of every file in the package, the last commit's unless
# given; packing again below takes the same.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH

# A build configured as the package is, with warnings as errors.
packaged_build() {
  cache=$1/CMakeCache.txt
  [ -f "$cache" ] || return 1
  cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
  eval "$("$source/packaging/buildflags.sh" "$1")"
  # shellcheck disable=SC2046,SC2086 # word splitting evens out the spaces
  [ "$(cached CMAKE_BUILD_TYPE)" = Release ] && [ "$(cached BMP565_WERROR)" = ON ] &&
    [ "$(echo $(cached CMAKE_CXX_FLAGS))" = "$(echo $CXXFLAGS)" ] &&
    [ "$(echo $(cached CMAKE_EXE_LINKER_FLAGS))" = "$(echo $LDFLAGS)" ] &&
    [ "$(echo $(cached CMAKE_SHARED_LINKER_FLAGS))" = "$(echo $LDFLAGS)" ] &&
    [ -x "$1/cli/bmp565" ] && [ -x "$1/window/bmp565-gui" ]
}
build=${2:-}
if [ -n "$build" ] && packaged_build "$build"; then
  echo "--- packing $build, built with dpkg-buildflags' flags: $CXXFLAGS $LDFLAGS"
  mkdir -p "$work/out"
  (cd "$build" && cpack -G DEB -B "$work/out/cpack" >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
  mv "$work"/out/cpack/*.deb "$work/out/"
else
  echo "--- building the package afresh (packaging/build-deb.sh)"
  if ! "$source/packaging/build-deb.sh" "$work/out" >"$work/build.log" 2>&1; then
    tail -40 "$work/build.log"
    fail "packaging/build-deb.sh could not build the package"
  fi
  grep -B2 -A6 "warning:" "$work/build.log" && fail "the build with dpkg-buildflags' flags has warnings"
  build=$work/out/build
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages, not one: ${debs[*]##*/}"
deb=${debs[0]}
echo "package: $(cd "$work/out" && sha256sum "${deb##*/}")"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack the package"

echo "--- the tool, as built and as packaged"
# Each input with the text it must give.
smoke() {
  "$1" "$data/bmpsuite/g/rgb24.bmp" | cmp - "$data/expected/g_rgb24.txt" || fail "$1 converts rgb24.bmp wrong"
  for picture in rgb8.png jpeg_444.jpg; do
    "$1" "$data/formats/$picture" | cmp - <("$1" "$data/formats/${picture%.*}.bmp") ||
      fail "$1 converts $picture unlike the BMP beside it"
  done
}
smoke "$build/cli/bmp565"
smoke "$work/root/usr/bin/bmp565"
needed=$(readelf -d "$work/root/usr/bin/bmp565" | grep NEEDED)
grep -q "libstdc++" <<<"$needed" && fail "the packaged bmp565 needs the shared libstdc++: $needed"
# Fortified where the compiler can check a size: some __*_chk call in each
# program (lintian counts only some functions; see packaging/lintian-overrides).
for program in "$work"/root/usr/bin/*; do
  readelf --dyn-syms -W "$program" | grep -q ' UND __[a-z_]*_chk@' || fail "${program##*/} calls no fortified function"
done

echo "--- packed again"
# The packaged files an hour newer and a new packing folder: nothing of that
# may show. Only the build's own outputs that the package holds are
# touched, and they get their times back afterwards, so that the build is
# left as it was.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|.*/||' | sort -u >"$work/packaged"
mkdir "$work/times"
find "$build" -path "$build/CMakeFiles" -prune -o -path "$build/_CPack_Packages" -prune -o -type f -print |
  awk -F/ 'NR == FNR { packaged[$0]; next } $NF in packaged' "$work/packaged" - >"$work/touched"
n=0
while read -r file; do
  n=$((n + 1))
  touch -r "$file" "$work/times/$n"
  touch -d @$(($(date +%s) + 3600)) "$file"
done <"$work/touched"
(cd "$build" && cpack -G DEB -B "$work/again" >"$work/again.log" 2>&1)
packed=$?
n=0
while read -r file; do
  n=$((n + 1))
  touch -r "$work/times/$n" "$file"
done <"$work/touched"
[ $packed -eq 0 ] || fail "cpack again: $(cat "$work/again.log")"
[ -s "$work/touched" ] || fail "none of the packaged files found in $build"
cmp "$deb" "$work/again/${deb##*/}" || fail "packing the same build again gives other bytes"

echo "--- lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
status=$?
grep -v "running with root privileges is not recommended" "$work/lintian.txt"
[ $status -eq 0 ] || fail "lintian reports errors or warnings"
grep -q "hardening-" "$work/lintian.txt" && fail "lintian finds hardening missing"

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

echo "PASS: ${deb##*/}, built with dpkg-buildflags, converts, packs the same twice, passes lintian (no hardening tag) and desktop-file-validate"
