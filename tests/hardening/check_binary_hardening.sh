#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The game binary carries the hardening that CMakeLists.txt asks for: it is a
# position-independent executable, its relocations are read-only after start
# (full RELRO: a GNU_RELRO segment and immediate binding), and it calls the
# stack protector's and the fortified libc's checking functions.
# Usage: check_binary_hardening.sh BINARY [--fortify-from-flags COMPILE_COMMANDS]
# With --fortify-from-flags the fortification is shown by the compile flags
# instead: for compilers under which glibc fortifies none of the calls the
# game makes (clang: the printf family needs GCC's __builtin_va_arg_pack).
# Exits 77 (skipped) where readelf is missing.
set -euo pipefail

binary=$1
compile_commands=
if [ $# -eq 3 ] && [ "$2" = --fortify-from-flags ]; then
    compile_commands=$3
elif [ $# -ne 1 ]; then
    echo "usage: $0 BINARY [--fortify-from-flags COMPILE_COMMANDS]" >&2
    exit 2
fi
if ! command -v readelf >/dev/null; then
    echo "SKIP: readelf (binutils) is missing"
    exit 77
fi
[ -f "$binary" ] || { echo "FAIL: no binary at $binary" >&2; exit 1; }

export LC_ALL=C
header=$(readelf --file-header --wide "$binary")
segments=$(readelf --program-headers --wide "$binary")
dynamic=$(readelf --dynamic --wide "$binary")
# Functions the binary imports: undefined entries of the dynamic symbol table.
imports=$(readelf --dyn-syms --wide "$binary" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')

failures=0
check() {
    local what=$1 found=$2
    if [ -n "$found" ]; then
        echo "ok:   $what: $(tr -s ' ' <<<"$found")"
    else
        echo "FAIL: $what" >&2
        failures=$((failures + 1))
    fi
}

# Prints how many compile commands there are, if every one of them optimises
# and defines _FORTIFY_SOURCE to 2 or more; prints nothing otherwise.
fortified_compile_commands() {
    local commands unfortified
    commands=$(grep -E '^ *"command": ' "$compile_commands" || true)
    [ -n "$commands" ] || return 0
    local optimise=' -O([1-3gsz]|fast)? ' fortify=' -D_FORTIFY_SOURCE=[23] '
    unfortified=$(grep -vE -- "$optimise.*$fortify|$fortify.*$optimise" <<<"$commands" || true)
    if [ -n "$unfortified" ]; then
        echo "$(wc -l <<<"$unfortified") compiled without optimisation or _FORTIFY_SOURCE, such as" \
            "$(head -n 1 <<<"$unfortified" | grep -oE ' -c [^ "]+' || true)" >&2
        return 0
    fi
    echo "all $(wc -l <<<"$commands") compile commands optimise with -D_FORTIFY_SOURCE"
}

check "ELF type DYN (PIE)" "$(grep -oE 'Type: +DYN' <<<"$header" | head -n 1 || true)"
check "GNU_RELRO segment" "$(grep -owE 'GNU_RELRO' <<<"$segments" | head -n 1 || true)"
check "immediate binding (BIND_NOW or FLAGS_1 NOW)" \
    "$(grep -E '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW( |$)' <<<"$dynamic" |
        sed -E 's/^ *0x[0-9a-f]+ +//' | paste -sd ';' - || true)"
check "stack protector (__stack_chk_fail imported)" "$(grep -x '__stack_chk_fail' <<<"$imports" || true)"
if [ -z "$compile_commands" ]; then
    check "fortified libc calls (__*_chk imported)" \
        "$(grep -E '^__[a-z0-9_]+_chk$' <<<"$imports" | grep -vx '__stack_chk_fail' | paste -sd ' ' - || true)"
else
    check "fortified libc calls (by the flags in $compile_commands)" "$(fortified_compile_commands)"
fi

if [ "$failures" -ne 0 ]; then
    echo "FAIL: $binary lacks $failures of the hardening checks" >&2
    exit 1
fi
echo "$binary: all hardening checks pass"
