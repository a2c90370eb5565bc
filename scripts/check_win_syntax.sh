#!/usr/bin/env bash
# Syntax check of the Windows build with the MinGW-w64 cross compiler: every source that the Windows
# build compiles (every src/**/*.cpp outside the posix/ and emulated/ flavour folders, main.cpp and the Qt sources included)
# is compiled with -fsyntax-only against the Linux Qt headers, with the Windows definitions of the
# Windows build. The resource script tarvik.rc goes through the cross toolchain's windres, once as
# MinGW and once as MSVC sees it. Nothing is linked; the Windows side cannot be built or run here.
#
# Usage: scripts/check_win_syntax.sh [BUILD_DIR]
#   BUILD_DIR  a configured and built Linux build folder (default: build). It supplies the generated
#              headers (the forms' ui_*.h and version.h) and, when CMake wrote it, win_sources.txt:
#              the Windows build's sources, one absolute path per line. Without that file the
#              sources are found here.
#   TARVIK_JOBS  compiler runs in parallel (default: 3)
# Exits non-zero when a file does not compile.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir=${1:-build}
jobs=${TARVIK_JOBS:-3}

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null 2>&1; then
    scripts/deps.sh g++-mingw-w64-x86-64
fi
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "error: $compiler is not available" >&2
    exit 1
fi

if [ ! -d "$build_dir" ]; then
    echo "error: no build folder '$build_dir'; configure and build the Linux build first" >&2
    exit 1
fi
build_dir=$(cd "$build_dir" && pwd)

# Qt headers of the Linux Qt: the same API as on Windows; the platform parts follow the compiler's macros.
qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || true)
if [ -z "$qt_headers" ] || [ ! -d "$qt_headers/QtCore" ]; then
    qt_headers=/usr/include/x86_64-linux-gnu/qt6
fi
if [ ! -d "$qt_headers/QtCore" ]; then
    echo "error: Qt 6 headers not found (qmake6 -query QT_INSTALL_HEADERS, $qt_headers)" >&2
    exit 1
fi

# Generated headers of the Linux build: the forms (wherever AUTOUIC put them) and version.h.
mapfile -t form_dirs < <(find "$build_dir" -name 'ui_*.h' -printf '%h\n' | sort -u)
if [ ${#form_dirs[@]} -eq 0 ]; then
    echo "error: no ui_*.h below $build_dir; build it first (cmake --build $build_dir)" >&2
    exit 1
fi
mapfile -t version_dirs < <(find "$build_dir" -name version.h -not -path '*/CMakeFiles/*' -printf '%h\n' | sort -u)
if [ ${#version_dirs[@]} -eq 0 ]; then
    echo "error: no generated version.h below $build_dir; configure it again (cmake $build_dir)" >&2
    exit 1
fi

# The sources: the Windows build's own list when CMake wrote one, else every .cpp below src/ that is
# in no posix/ or emulated/ flavour folder.
mapfile -t found < <(find "$root/src" -name '*.cpp' ! -path '*/posix/*' ! -path '*/emulated/*' | sort)
list_file=$build_dir/win_sources.txt
if [ -f "$list_file" ]; then
    mapfile -t sources < <(grep -E '\.cpp[[:space:]]*$' "$list_file" | sed -E 's/[[:space:]]+$//' | sort -u)
    origin=$list_file
    missing=0
    for file in "${sources[@]}"; do
        if [ ! -f "$file" ]; then
            echo "error: listed in $list_file but missing: $file" >&2
            missing=1
        fi
    done
    [ $missing -eq 0 ] || exit 1
    # Not an error (a source may be left out on purpose), but worth a look.
    while IFS= read -r file; do
        echo "note: not in the Windows build's list: ${file#"$root"/}"
    done < <(comm -23 <(printf '%s\n' "${found[@]}") <(printf '%s\n' "${sources[@]}"))
else
    sources=("${found[@]}")
    origin="src/ (no $list_file)"
fi
if [ ${#sources[@]} -eq 0 ]; then
    echo "error: no sources to check ($origin)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One response file with the flags of the Windows build: Windows 10 API level, wide-character API.
# One argument per line; a backslash or a blank in a path is escaped as the compiler's @file reader expects.
arg() {
    local text=${1//\\/\\\\}
    printf '%s\n' "${text// /\\ }"
}
{
    for flag in -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes \
        -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE; do
        arg "$flag"
    done
    arg "-I$root/src/core"
    arg "-I$root/src/gui"
    arg "-I$root/src"  # the command-line tool's own "cli/..." headers
    for dir in "${form_dirs[@]}" "${version_dirs[@]}"; do
        arg "-I$dir"
    done
    # Qt's headers as system headers: their own warnings are not ours to fix.
    for dir in "$qt_headers" "$qt_headers"/{QtCore,QtGui,QtWidgets,QtNetwork}; do
        arg -isystem
        arg "$dir"
    done
} >"$work/flags"

# Checks one file; the result goes to a file of its own so that parallel runs do not mix their output.
# shellcheck disable=SC2317  # run through xargs
check_one() {
    local index=$1 file=$2 log
    log=$(printf '%s/%05d' "$work" "$index")
    if "$compiler" "@$work/flags" "$file" >"$log.out" 2>&1; then
        echo "ok: ${file#"$root"/}" >"$log.status"
    else
        echo "FAILED: ${file#"$root"/}" >"$log.status"
    fi
}
export -f check_one
export compiler work root

echo "checking ${#sources[@]} Windows source(s) from $origin with $compiler, $jobs at a time"
# shellcheck disable=SC2016  # $1 and $2 belong to the inner shell
for i in "${!sources[@]}"; do
    printf '%s\0%s\0' "$i" "${sources[$i]}"
done | xargs -0 -n 2 -P "$jobs" bash -c 'check_one "$1" "$2"' _

status=0
failed=0
for i in "${!sources[@]}"; do
    log=$(printf '%s/%05d' "$work" "$i")
    if [ ! -f "$log.status" ]; then
        echo "FAILED: ${sources[$i]#"$root"/} (not checked)" >&2
        status=1
        failed=$((failed + 1))
        continue
    fi
    if grep -q '^ok:' "$log.status"; then
        cat "$log.status"
    else
        cat "$log.status" "$log.out" >&2
        status=1
        failed=$((failed + 1))
    fi
done

echo "checked ${#sources[@]} Windows source(s), $failed failed"

# The resource script, as both toolchains see it: MinGW embeds the manifest from the .rc, MSVC's
# linker writes it (TARVIK_LINKER_MANIFEST), so there the .rc must not carry a second one.
windres=x86_64-w64-mingw32-windres
rc=$root/src/tarvik.rc
rc_includes=()
for dir in "${version_dirs[@]}"; do
    rc_includes+=("-I$dir")
done
check_rc() {
    local name=$1 manifest=$2
    shift 2
    if ! "$windres" "${rc_includes[@]}" "$@" -O rc -o "$work/$name.rc" "$rc" >"$work/$name.log" 2>&1; then
        echo "FAILED: ${rc#"$root"/} ($name)" >&2
        cat "$work/$name.log" >&2
        return 1
    fi
    local problem=
    grep -q 'VERSIONINFO' "$work/$name.rc" || problem="no version information"
    grep -q 'RT_GROUP_ICON' "$work/$name.rc" || problem="no icon"
    if [ "$manifest" = yes ] && ! grep -q 'requireAdministrator' "$work/$name.rc"; then
        problem="no manifest requesting administrator rights"
    elif [ "$manifest" = no ] && grep -q 'RT_MANIFEST' "$work/$name.rc"; then
        problem="a manifest beside the linker's"
    fi
    if [ -n "$problem" ]; then
        echo "FAILED: ${rc#"$root"/} ($name): $problem" >&2
        return 1
    fi
    echo "ok: ${rc#"$root"/} ($name)"
}
check_rc mingw yes || status=1
check_rc msvc no -DTARVIK_LINKER_MANIFEST || status=1

exit $status
