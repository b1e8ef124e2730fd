#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# `make package` of the same sources in two folders, one after the other,
# makes the same package byte for byte; its members carry the time of the
# sources' last commit, or SOURCE_DATE_EPOCH where the caller gives one.
# Each copy is the source tree's files as they stand, committed alone at the
# time of the tree's last commit. Where the packages differ, the first
# difference is named: the archive's members, a listing of a member's
# files, or a file's bytes.
# Skips (exit 77) where git, dpkg-deb, cmp or cpack is missing, or the
# sources are not a git checkout.
# Usage: reproducible_package_test.sh SOURCE_DIR VERSION
set -uo pipefail
source_dir=$1
version=$2

# shellcheck source=install_common.sh
. "$(dirname "$0")/install_common.sh"
require_tools git dpkg-deb cmp cpack ar
if ! git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git checkout"
  exit 77
fi
commit_time=$(git -C "$source_dir" log -1 --format=%ct) || fail "the sources have no commit"

# Copies the source tree's files, tracked and new alike, to $1 and commits
# them there as one commit of the same time.
copy_sources() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -P -t "$1")
  (cd "$1" && git init -q && git add -A &&
    GIT_AUTHOR_DATE="@$commit_time" GIT_COMMITTER_DATE="@$commit_time" \
      git -c user.name=keilo -c user.email=keilo@localhost -c commit.gpgsign=false commit -q -m sources)
}

# Builds the package in the copy at $1, with the environment assignments
# that follow; prints the package's path. One compiler at a time: the test
# runs beside the end-to-end tests, which time the game from outside, and on
# two cores leaves them one.
build_package() {
  local copy=$1
  shift
  env -u SOURCE_DATE_EPOCH -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "$@" make -C "$copy" package JOBS=1 >"$scratch/make.log" 2>&1 ||
    { fail "make package in $copy failed: $(tail -n 20 "$scratch/make.log")"; return 1; }
  echo "$copy/build/keilo_${version}_$(dpkg --print-architecture).deb"
}

# The listing of a package's member (--ctrl-tarfile or --fsys-tarfile):
# names in their order, modes, owners, sizes and times.
member_listing() { dpkg-deb "$2" "$1" | tar -tv --full-time -f -; }

# Names the first difference between the packages $1 and $2.
first_difference() {
  local a=$1 b=$2 member listing file
  if [ "$(ar t "$a")" != "$(ar t "$b")" ]; then
    echo "the archive's members differ: $(ar t "$a" | xargs) against $(ar t "$b" | xargs)"
    return
  fi
  for listing in --ctrl-tarfile --fsys-tarfile; do
    if ! diff <(member_listing "$a" "$listing") <(member_listing "$b" "$listing") >"$scratch/listing.diff"; then
      echo "the listing of dpkg-deb $listing differs: $(head -n 4 "$scratch/listing.diff")"
      return
    fi
  done
  mkdir -p "$scratch/a" "$scratch/b"
  dpkg-deb -R "$a" "$scratch/a" && dpkg-deb -R "$b" "$scratch/b"
  # The packaged files before the control files that sum them up.
  while IFS= read -r file; do
    if ! cmp "$scratch/a/$file" "$scratch/b/$file" >"$scratch/cmp" 2>&1; then
      echo "$file differs: $(sed "s|$scratch/||g" "$scratch/cmp")"
      [ "$file" != usr/games/keilo ] ||
        echo "build IDs: $(readelf -n "$scratch/a/$file" | grep 'Build ID') against $(readelf -n "$scratch/b/$file" | grep 'Build ID')"
      return
    fi
  done < <(cd "$scratch/a" && find . -type f -printf '%P\n' | LC_ALL=C sort | grep -v '^DEBIAN/'
    find DEBIAN -type f | LC_ALL=C sort)
  for member in $(ar t "$a"); do
    cmp -s <(ar p "$a" "$member") <(ar p "$b" "$member") || { echo "the member $member differs in its packing only"; return; }
  done
  echo "the archive's headers differ: $(cmp "$a" "$b")"
}

# Whether the package's members, and every file in them, carry the time
# given in seconds since the epoch.
times_are() {
  local deb=$1 seconds=$2 expected member
  expected=$(date -u -d "@$seconds" '+%F %T')
  for member in --ctrl-tarfile --fsys-tarfile; do
    if dpkg-deb "$member" "$deb" | TZ=UTC tar -tv --full-time -f - | grep -v " $expected " >"$scratch/times"; then
      fail "dpkg-deb $member: not all of $expected: $(head -n 3 "$scratch/times")"
    fi
  done
  expected=$(date -u -d "@$seconds" '+%b %e %H:%M %Y')
  if TZ=UTC ar tv "$deb" | grep -v " $expected " >"$scratch/times"; then
    fail "the archive's members are not all of $expected: $(cat "$scratch/times")"
  fi
}

copy_sources "$scratch/first/keilo"
copy_sources "$scratch/second/deeper/down/keilo"
first=$(build_package "$scratch/first/keilo") || finish "reproducible package"
cp "$first" "$scratch/first.deb"
second=$(build_package "$scratch/second/deeper/down/keilo") || finish "reproducible package"
if cmp -s "$scratch/first.deb" "$second"; then
  echo "two folders, two times: the same package, $(stat -c %s "$second") bytes"
else
  fail "two builds of the same sources differ: $(first_difference "$scratch/first.deb" "$second")"
fi
times_are "$second" "$commit_time"

given=946684800
given_deb=$(build_package "$scratch/second/deeper/down/keilo" SOURCE_DATE_EPOCH=$given) &&
  times_are "$given_deb" "$given"

finish "reproducible package"
