#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installation into a scratch DESTDIR lays out exactly the installed
# game: the binary, the desktop entry, the hicolor icons, the AppStream data,
# the manual page and the documents, each valid under its own checker; then
# `make uninstall` removes them all, and the directories the installation
# created. Uninstalling takes DESTDIR and PREFIX as they are, whatever
# characters they hold, keeps every directory that was there before, and
# fails loudly where it cannot remove a file. Skips (exit 77) where a checker
# is missing. Each installation is of the default component, its record kept
# apart from that of the build directory's own `make install`.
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

record="$scratch/install_record"
# Installs into DESTDIR $1 under PREFIX $2, recording it in $3.
install_into() {
  DESTDIR=$1 PREFIX=$2 "$source/scripts/install-tree" install "$build" "$3" --component Unspecified \
    >"$scratch/install.log" 2>&1
}
# Uninstalls through make what the record $2 holds from DESTDIR $1.
uninstall_from() {
  make -s -C "$source" uninstall INSTALL_RECORD="$2" DESTDIR="$1" >"$scratch/uninstall.log" 2>&1
}
if ! install_into "$scratch/root" "$prefix" "$record"; then
  cat "$scratch/install.log"
  echo "FAIL: the installation failed"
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
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" SIGNALS ENVIRONMENT; do
    grep -qx "$section" "$scratch/manual.txt" || fail "the manual page has no $section section"
  done
  for mentioned in --fullscreen --scale --help --version SDL_VIDEODRIVER SDL_AUDIODRIVER AUDIODEV DISPLAY \
    WAYLAND_DISPLAY 129 130 143 SIGHUP SIGUSR1 SIGUSR2 SIGALRM; do
    grep -q -- "$mentioned" "$scratch/manual.txt" || fail "the manual page does not mention $mentioned"
  done
  for status in 0 1 2 5; do
    grep -Eq "^ +$status +[A-Z]" "$scratch/manual.txt" || fail "the manual page does not explain exit status $status"
  done
fi

for doc in README.md:README.md faithfulness.md:docs/faithfulness.md COPYING:COPYING; do
  cmp -s "$tree/share/doc/keilo/${doc%%:*}" "$source/${doc#*:}" || fail "share/doc/keilo/${doc%%:*} is not ${doc#*:}"
done

uninstall_from "$scratch/root" "$record" || fail "make uninstall failed: $(cat "$scratch/uninstall.log")"
# The installation made DESTDIR and the 26 directories down to the icons'.
[ ! -e "$scratch/root" ] || fail "make uninstall left $(find "$scratch/root")"

# DESTDIRs whose characters mean something to the shell, sed or make's
# recipes, each beside another installation in the place its name would
# become with the character dropped: uninstalling one removes its own files
# and directories, and the other's stay whole.
for name in 'a&b' 'a|b' "a'b" 'a b' 'a*b' 'a"b' 'a;b' 'a#b' '-ab'; do
  other="$scratch/x/ab"
  mine="$scratch/x/$name"
  install_into "$other" "$prefix" "$scratch/other_record" || fail "the other installation failed: $(cat "$scratch/install.log")"
  install_into "$mine" "$prefix" "$record" || fail "DESTDIR $name: the installation failed: $(cat "$scratch/install.log")"
  [ -x "$mine$prefix/bin/keilo" ] || fail "DESTDIR $name: bin/keilo was not installed there"
  uninstall_from "$mine" "$record" || fail "DESTDIR $name: make uninstall failed: $(cat "$scratch/uninstall.log")"
  [ ! -e "$mine" ] || fail "DESTDIR $name: make uninstall left $(find "$mine")"
  [ "$(find "$other" ! -type d | wc -l)" -eq ${#expected[@]} ] ||
    fail "DESTDIR $name: make uninstall took files of $other: $(cat "$scratch/uninstall.log")"
  uninstall_from "$other" "$scratch/other_record" || fail "the other uninstall failed: $(cat "$scratch/uninstall.log")"
done

# CMake would take a backslash for a directory separator and cut a path at a
# newline: such a DESTDIR or PREFIX is refused, and nothing is installed.
for place in "DESTDIR=$scratch/x/a\\b" "PREFIX=/usr/a\\b" "DESTDIR=$scratch/x/a"$'\n'"b"; do
  destdir=$scratch/x/ab used_prefix=$prefix
  case $place in DESTDIR=*) destdir=${place#DESTDIR=} ;; *) used_prefix=${place#PREFIX=} ;; esac
  ! install_into "$destdir" "$used_prefix" "$record" || fail "$(printf '%q' "$place"): the installation succeeded"
  grep -q 'would send the files elsewhere' "$scratch/install.log" ||
    fail "$(printf '%q' "$place"): the installation did not say why it failed: $(cat "$scratch/install.log")"
  [ ! -e "$scratch/x" ] || fail "$(printf '%q' "$place"): the refused installation left $(find "$scratch/x")"
done

# A PREFIX that holds things already: a directory with another program's
# file in it and an empty one stay, the directories the installation created
# go.
shared="$scratch/shared"
mkdir -p "$shared/usr/share/applications" "$shared/usr/share/man"
touch "$shared/usr/share/applications/other.desktop"
install_into "$shared" /usr "$record" || fail "the installation into a used PREFIX failed: $(cat "$scratch/install.log")"
uninstall_from "$shared" "$record" || fail "make uninstall from a used PREFIX failed: $(cat "$scratch/uninstall.log")"
left=$(cd "$shared" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./usr ./usr/share ./usr/share/applications ./usr/share/applications/other.desktop ./usr/share/man " ] ||
  fail "make uninstall from a used PREFIX left $left"

# What uninstall cannot do, it says, and fails: another DESTDIR than the
# installation's, an installed file that has become a directory with
# something in it, nothing installed.
install_into "$scratch/root" "$prefix" "$record" || fail "the installation failed: $(cat "$scratch/install.log")"
! uninstall_from "$scratch/elsewhere" "$record" || fail "make uninstall with another DESTDIR succeeded"
grep -q 'give uninstall the same DESTDIR' "$scratch/uninstall.log" ||
  fail "make uninstall with another DESTDIR did not say why: $(cat "$scratch/uninstall.log")"
[ -x "$tree/bin/keilo" ] || fail "make uninstall with another DESTDIR removed files"
rm "$tree/share/doc/keilo/copyright"
mkdir -p "$tree/share/doc/keilo/copyright/held"
! uninstall_from "$scratch/root" "$record" || fail "make uninstall succeeded though a file could not be removed"
grep -q 'could not remove .*copyright' "$scratch/uninstall.log" ||
  fail "make uninstall did not name the file it could not remove: $(cat "$scratch/uninstall.log")"
rm -r "$tree/share/doc/keilo/copyright"
uninstall_from "$scratch/root" "$record" || fail "make uninstall failed: $(cat "$scratch/uninstall.log")"
[ ! -e "$scratch/root" ] || fail "make uninstall left $(find "$scratch/root")"
! uninstall_from "$scratch/root" "$record" || fail "make uninstall with nothing installed succeeded"
grep -q 'nothing was installed' "$scratch/uninstall.log" || fail "make uninstall with nothing installed: $(cat "$scratch/uninstall.log")"

# Tampered records and trees: uninstall removes nothing outside the tree
# that it installed. Each case: what, how the record or the tree is
# tampered with (a function), what uninstall must say, and the file that must
# stay. Those refused before anything is removed keep bin/keilo too.
victim_dir="$scratch/outside"
victim="$victim_dir/precious"
# The record's entries, the count at its end left off, in `entries`.
record_entries() {
  mapfile -d '' entries <"$record"
  unset 'entries[-1]'
}
write_record() { printf '%s\0' "$@" >"$record"; }
tamper_doc_link() {
  mkdir -p "$victim_dir"
  echo own >"$victim_dir/README.md"
  echo own >"$victim_dir/COPYING"
  touch "$victim"
  rm -r "$tree/share/doc/keilo"
  ln -s "$victim_dir" "$tree/share/doc/keilo"
}
tamper_tree_link() {
  mkdir -p "$victim_dir/bin"
  touch "$victim" "$victim_dir/bin/keilo"
  mv "$tree" "$tree.moved"
  ln -s "$victim_dir" "$tree"
}
tamper_cut_in_half() { truncate -s $(($(stat -c %s "$record") / 2)) "$record"; }
tamper_cut_entries() {
  record_entries
  write_record "${entries[@]:0:${#entries[@]}-3}"
}
tamper_outside_entry() {
  mkdir -p "$victim_dir"
  touch "$victim"
  record_entries
  write_record "${entries[@]}" "f$victim" "E$((${#entries[@]} - 3))"
}
tamper_dotdot_entry() {
  mkdir -p "$victim_dir"
  touch "$victim"
  record_entries
  write_record "${entries[@]}" "f$tree/../../../outside/precious" "E$((${#entries[@]} - 3))"
}
tamper_empty() { : >"$record"; }
tamper_garbage() { printf 'bin/keilo\nshare/man/man6/keilo.6\n' >"$record"; }
TAMPER_CASES=(
  "a directory replaced by a link out of the tree|tamper_doc_link|left .*share/doc/keilo/README.md (behind the link|$victim_dir/README.md|removes"
  "the tree itself replaced by a link|tamper_tree_link|now leads to .*nothing removed|$victim_dir/bin/keilo|keeps"
  "a record cut in half|tamper_cut_in_half|cut short|$tree/bin/keilo|keeps"
  "a record without its last entries|tamper_cut_entries|cut short|$tree/bin/keilo|keeps"
  "a record naming a file outside DESTDIR|tamper_outside_entry|names .*precious, outside .*nothing removed|$victim|keeps"
  "a record climbing out of the tree|tamper_dotdot_entry|names .*precious, outside .*nothing removed|$victim|keeps"
  "an empty record|tamper_empty|is empty.*nothing removed|$tree/bin/keilo|keeps"
  "a record of something else|tamper_garbage|not a record that install-tree wrote|$tree/bin/keilo|keeps"
)
for case in "${TAMPER_CASES[@]}"; do
  IFS='|' read -r what tamper said stays keilo_fate <<<"$case"
  install_into "$scratch/root" "$prefix" "$record" || fail "$what: the installation failed: $(cat "$scratch/install.log")"
  "$tamper"
  if uninstall_from "$scratch/root" "$record"; then
    fail "$what: make uninstall succeeded"
  else
    grep -q "install-tree: .*$said" "$scratch/uninstall.log" ||
      fail "$what: make uninstall did not say why: $(cat "$scratch/uninstall.log")"
  fi
  [ -e "$stays" ] || fail "$what: make uninstall removed $stays"
  case $keilo_fate in
    keeps) [ -e "$tree.moved/bin/keilo" ] || [ -e "$tree/bin/keilo" ] || fail "$what: make uninstall removed files" ;;
    removes) [ ! -e "$tree/bin/keilo" ] || fail "$what: make uninstall kept the files inside the tree" ;;
  esac
  [ -f "$record" ] || fail "$what: make uninstall deleted the record"
  echo "$what: refused: $(grep 'install-tree: ' "$scratch/uninstall.log" | tail -n 1)"
  rm -rf "$scratch/root" "$victim_dir" "$record"
done

finish "install tree"
