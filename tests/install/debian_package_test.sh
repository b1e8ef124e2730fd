#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package that `make package` builds: section games, dependencies
# found from the binary's shared libraries, the layout under /usr with the
# game in /usr/games, and no error from lintian (its warnings are shown).
# Skips (exit 77) where dpkg-deb or lintian is missing, or no package was
# built (make test builds it first).
# Usage: debian_package_test.sh PACKAGE_DIR VERSION
set -uo pipefail
package_dir=$1
version=$2
app_id=fi.keilo.Keilo

# shellcheck source=install_common.sh
. "$(dirname "$0")/install_common.sh"
require_tools dpkg-deb lintian
deb=$(find "$package_dir" -maxdepth 1 -name "keilo_${version}_*.deb" | head -n 1)
if [ -z "$deb" ]; then
  echo "SKIP: no $package_dir/keilo_${version}_*.deb (make package builds it)"
  exit 77
fi
echo "package: $deb, $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = keilo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)', not games"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the Description has no long description: $description"

# The dependencies are those of the binary's libraries, with the versions
# dpkg-shlibdeps derives from their symbols; libpng is the icon renderer's,
# not the game's.
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libsdl2-2.0-0 libstdc++6; do
  grep -Eq "(^|, )${library//+/\\+} \(>= [0-9][^)]*\)" <<<"$depends" || fail "Depends lacks a versioned $library: $depends"
done
! grep -q libpng <<<"$depends" || fail "Depends names libpng, which the game does not use: $depends"

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
expected=(
  usr/games/keilo
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  usr/share/man/man6/keilo.6.gz
  usr/share/doc/keilo/README.md
  usr/share/doc/keilo/faithfulness.md
  usr/share/doc/keilo/copyright
  usr/share/doc/keilo/changelog.gz
)
for size in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$scratch/root" && find . -type f -printf '%P\n' | sort) >"$scratch/files" ||
  fail "the packaged files differ from those expected (< expected, > packaged):$(printf '\n%s' "$(cat "$scratch/files")")"
got=$("$scratch/root/usr/games/keilo" --version 2>&1) || fail "usr/games/keilo --version failed"
[ "$got" = "keilo $version" ] || fail "usr/games/keilo --version printed '$got'"
# Debian names the licence in the copyright file, whose GPL text is in
# /usr/share/common-licenses; the package carries no COPYING.
copyright="$scratch/root/usr/share/doc/keilo/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
for wanted in '^License: GPL-2+$' '^Files: generated/GlyphTable.cpp$' 'default8x16' '/usr/share/common-licenses/GPL-2'; do
  grep -q "$wanted" "$copyright" || fail "the copyright file lacks $wanted"
done
gzip -dc "$scratch/root/usr/share/doc/keilo/changelog.gz" | head -n 1 | grep -q "^keilo ($version) " ||
  fail "the changelog does not start with version $version"

# lintian exits non-zero on an error; warnings and information are listed.
lintian --info --display-info --allow-root "$deb" >"$scratch/lintian" 2>&1
status=$?
grep -E '^[EWIP]: ' "$scratch/lintian" | sed 's/^/lintian: /'
[ "$status" -eq 0 ] || fail "lintian exited with $status"
! grep -q '^E: ' "$scratch/lintian" || fail "lintian reports errors"

finish "debian package"
