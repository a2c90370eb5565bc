#!/usr/bin/env bash
# Checks the Windows install rules and the NSIS installer definition (packaging/windows.cmake) as far as Linux
# can: a stand-in project (packaging/wincheck) with two empty programs named tarvik.exe and tarvik-cli.exe goes
# through the packaging files with their Windows branch on, a stand-in windeployqt records how it is called,
# and CPack builds the NSIS installer with Debian's makensis. Nothing of it runs on Windows.
# Usage: packaging/check-windows.sh        Exits non-zero on the first problem.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

scripts/deps.sh nsis
version=$(sed -n 's/^project(Tarvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"

work=$(mktemp -d /tmp/tarvik-wincheck.XXXXXX)
trap '[ -n "${TARVIK_KEEP:-}" ] || rm -rf "$work"' EXIT

# The stand-in windeployqt: records its arguments and puts a Qt DLL and a plug-in into --dir.
cat >"$work/windeployqt" <<'STUB'
#!/bin/bash
printf '%s\n' "$*" >>"${0%/*}/windeployqt.calls"
dir=
while [ $# -gt 0 ]; do
    if [ "$1" = --dir ]; then dir=$2; shift; fi
    shift
done
[ -n "$dir" ] || exit 2
mkdir -p "$dir/platforms" "$dir/imageformats"
touch "$dir/Qt6Core.dll" "$dir/platforms/qwindows.dll" "$dir/imageformats/qsvg.dll"
STUB
chmod +x "$work/windeployqt"

cmake -S packaging/wincheck -B "$work/build" -DTARVIK_VERSION="$version" -DCMAKE_BUILD_TYPE=Release -DTARVIK_STANDIN_WINDEPLOYQT="$work/windeployqt" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configuring the stand-in project"; }
cmake --build "$work/build" >/dev/null || fail "building the stand-in programs"
cmake --install "$work/build" --prefix "$work/install" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install"; }

for file in bin/tarvik.exe bin/tarvik-cli.exe bin/Qt6Core.dll bin/platforms/qwindows.dll bin/imageformats/qsvg.dll; do
    [ -f "$work/install/$file" ] || fail "$file is not installed"
done
[ "$(wc -l <"$work/windeployqt.calls")" = 2 ] || fail "windeployqt ran $(wc -l <"$work/windeployqt.calls") times, not twice"
for exe in tarvik.exe tarvik-cli.exe; do
    grep -q -- "--svg --dir $work/install/bin $work/install/bin/$exe\$" "$work/windeployqt.calls" ||
        fail "windeployqt was not called for $exe with --svg and --dir: $(cat "$work/windeployqt.calls")"
done
grep -q -- "--compiler-runtime" "$work/windeployqt.calls" || fail "windeployqt deploys no compiler runtime"

(cd "$work/build" && cpack -G NSIS -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack -G NSIS"; }
installer=$(find "$work/out" -maxdepth 1 -name "tarvik-$version-*.exe")
[ -n "$installer" ] || fail "no installer written"
file -b "$installer" | grep -q "PE32" || fail "the installer is not a Windows program: $(file -b "$installer")"
nsi=$(find "$work/out/_CPack_Packages" -name project.nsi | head -n 1)
# NSIS texts, with NSIS's own $ variables.
# shellcheck disable=SC2016
for text in 'Delete "$INSTDIR\bin\log.txt"' '$PROGRAMFILES64' 'tarvik.exe' 'Delete "$INSTDIR\bin\imageformats\qsvg.dll"' \
    'Delete "$INSTDIR\bin\Qt6Core.dll"' 'CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Tarvik.lnk" "$INSTDIR\bin\tarvik.exe"' \
    'CreateShortCut "$DESKTOP\Tarvik.lnk" "$INSTDIR\bin\tarvik.exe"'; do
    grep -qF -- "$text" "$nsi" || fail "the NSIS script lacks: $text"
done
echo "Windows packaging check passed: $(basename "$installer") (stand-in programs; not run on Windows)"
