#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR lays out exactly the installed
# game: the binary, the desktop entry, the hicolor icons, the AppStream data,
# the manual page and the documents, each valid under its own checker; then
# `make uninstall` removes them all. Skips (exit 77) where a checker is
# missing. The installation is of the default component, whose list of files
# is kept apart from that of the build directory's own `make install`.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
build=$1
source=$2
version=$3
app_id=fi.keilo.Keilo
prefix=/usr/local

# shellcheck source=install_common.sh
. "$(dirname "$0")/install_common.sh"
require_tools desktop-file-validate appstreamcli man

manifest="$build/install_manifest_Unspecified.txt"
if ! DESTDIR="$scratch/root" cmake --install "$build" --component Unspecified --prefix "$prefix" \
  >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
tree="$scratch/root$prefix"

# Every file that belongs there, and nothing else.
expected=(
  bin/keilo
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  share/man/man6/keilo.6
  share/doc/keilo/README.md
  share/doc/keilo/faithfulness.md
  share/doc/keilo/copyright
  share/doc/keilo/COPYING
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$tree" && find . -type f -printf '%P\n' | sort) >"$scratch/files" ||
  fail "the installed files differ from those expected (< expected, > installed):$(printf '\n%s' "$(cat "$scratch/files")")"
outside=$(find "$scratch/root" ! -type d ! -path "$tree/*")
[ -z "$outside" ] || fail "files were installed outside DESTDIR$prefix: $outside"

[ -x "$tree/bin/keilo" ] || fail "bin/keilo is not executable"
got=$("$tree/bin/keilo" --version 2>&1) || fail "bin/keilo --version failed"
[ "$got" = "keilo $version" ] || fail "bin/keilo --version printed '$got', not 'keilo $version'"

for size in 16 32 48 64 128 256; do
  icon="$tree/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$icon" ] || continue
  header=$(png_header "$icon")
  [ "$header" = "89504e470d0a1a0a $size $size 8 6" ] || fail "the ${size}px icon is '$header', not an RGBA PNG of that size"
done

desktop="$tree/share/applications/$app_id.desktop"
if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  grep -qx "Exec=keilo" "$desktop" || fail "the desktop entry does not start keilo"
  grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
  grep -qx "Categories=Game;BoardGame;" "$desktop" || fail "the desktop entry is not in Game and BoardGame"
fi

metainfo="$tree/share/metainfo/$app_id.metainfo.xml"
if [ -f "$metainfo" ]; then
  # Pedantic: only the note on the upper-case letters of the reverse-DNS id
  # may stay.
  appstreamcli validate --pedantic --no-net --no-color "$metainfo" >"$scratch/appstream" 2>&1 ||
    fail "appstreamcli validate: $(cat "$scratch/appstream")"
  ! grep -E '^[EWIP]: ' "$scratch/appstream" | grep -qv 'cid-contains-uppercase-letter' ||
    fail "appstreamcli validate --pedantic: $(cat "$scratch/appstream")"
  for wanted in "<id>$app_id</id>" "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "<release version=\"$version\" date=\"[0-9-]*\">" "<content_attribute id=\"money-gambling\">mild</content_attribute>" \
    "<binary>keilo</binary>" "<project_license>GPL-2.0-or-later</project_license>" \
    '<summary xml:lang="fi">' '<p xml:lang="fi">' "<control>gamepad</control>"; do
    grep -q "$wanted" "$metainfo" || fail "the AppStream data lacks $wanted"
  done
  # A screenshot only where an address was given at configure time.
  screenshot_url=$(sed -n 's/^KEILO_SCREENSHOT_URL:STRING=//p' "$build/CMakeCache.txt")
  if [ -z "$screenshot_url" ]; then
    ! grep -q '<screenshot' "$metainfo" || fail "the AppStream data has a screenshot without an address"
  else
    grep -qF "<image>${screenshot_url//&/&amp;}</image>" "$metainfo" || fail "the AppStream data lacks the screenshot $screenshot_url"
  fi
fi

manual="$tree/share/man/man6/keilo.6"
if [ -f "$manual" ]; then
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" >"$scratch/manual.txt" 2>"$scratch/manual.err" ||
    fail "man could not render the manual page"
  [ ! -s "$scratch/manual.err" ] || fail "man --warnings: $(cat "$scratch/manual.err")"
  grep -q "keilo $version" "$scratch/manual.txt" || fail "the manual page does not give version $version"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" ENVIRONMENT; do
    grep -qx "$section" "$scratch/manual.txt" || fail "the manual page has no $section section"
  done
  for mentioned in --fullscreen --scale --help --version SDL_VIDEODRIVER SDL_AUDIODRIVER AUDIODEV DISPLAY \
    WAYLAND_DISPLAY 130 143; do
    grep -q -- "$mentioned" "$scratch/manual.txt" || fail "the manual page does not mention $mentioned"
  done
  for status in 0 1 2 5; do
    grep -Eq "^ +$status +[A-Z]" "$scratch/manual.txt" || fail "the manual page does not explain exit status $status"
  done
fi

for doc in README.md:README.md faithfulness.md:docs/faithfulness.md COPYING:COPYING; do
  cmp -s "$tree/share/doc/keilo/${doc%%:*}" "$source/${doc#*:}" || fail "share/doc/keilo/${doc%%:*} is not ${doc#*:}"
done

make -s -C "$source" uninstall BUILD_DIR="$build" MANIFEST="$manifest" DESTDIR="$scratch/root" >"$scratch/uninstall.log" 2>&1 ||
  fail "make uninstall failed: $(cat "$scratch/uninstall.log")"
left=$(find "$scratch/root" ! -type d)
[ -z "$left" ] || fail "make uninstall left $left"
rm -f "$manifest"

finish "install tree"
