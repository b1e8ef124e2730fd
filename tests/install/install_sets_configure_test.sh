#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A machine with only the play set, or only the install set, configures the
# build that `make run`, or `make install` and `make package`, set up there:
# the libraries that only the test set brings are hidden from pkg-config,
# the way a fresh machine lacks them. Each configuration that fails is named
# with the end of cmake's output.
# Skips (exit 77) where cmake, pkg-config or dpkg is missing.
# Usage: install_sets_configure_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1

# shellcheck source=install_common.sh
. "$(dirname "$0")/install_common.sh"
require_tools cmake pkg-config dpkg-query

install_deps=$source_dir/scripts/install-deps
# The pkg-config files of the packages in the test set and in neither of the
# others.
mapfile -t test_only < <(comm -13 <(bash "$install_deps" --list install | tr ' ' '\n' | sort -u) \
  <(bash "$install_deps" --list test | tr ' ' '\n' | sort -u))
[ "${#test_only[@]}" -gt 0 ] || fail "the test set adds no package to the install set"
dpkg-query -L "${test_only[@]}" 2>/dev/null | grep '\.pc$' | sort -u >"$scratch/hidden"
[ -s "$scratch/hidden" ] || fail "none of the test set's packages ships a pkg-config file: nothing to hide"

# Every pkg-config file on the search path but those, as links in one folder.
mkdir "$scratch/pc"
IFS=: read -r -a pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${pc_dirs[@]}"; do
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] || continue
    name=${pc##*/}
    grep -qxF "$pc" "$scratch/hidden" || [ -e "$scratch/pc/$name" ] || ln -s "$pc" "$scratch/pc/$name"
  done
done
PKG_CONFIG_LIBDIR=$scratch/pc PKG_CONFIG_PATH='' pkg-config --exists fftw3 &&
  fail "fftw3 is still found with the test set's files hidden"

# What `make run` sets up afresh, and what `make install` and `make package`
# add to it.
configurations=(
  "play|-DKEILO_TESTS=OFF -DKEILO_TOOLS=OFF"
  "install|-DKEILO_TESTS=OFF -DKEILO_TOOLS=ON"
)
for configuration in "${configurations[@]}"; do
  set_name=${configuration%%|*}
  read -r -a flags <<<"${configuration#*|}"
  if PKG_CONFIG_LIBDIR=$scratch/pc PKG_CONFIG_PATH='' cmake -S "$source_dir" -B "$scratch/$set_name" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >"$scratch/$set_name.log" 2>&1; then
    echo "the $set_name set: configured"
  else
    fail "the $set_name set does not configure without the test set: $(grep -m 1 -A 4 'CMake Error' "$scratch/$set_name.log")"
  fi
done
finish "install sets"
