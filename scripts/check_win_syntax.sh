#!/usr/bin/env bash
# Syntax check of the Windows side of the platform seam with the MinGW-w64 cross compiler.
# Every src/**/*_win.cpp that needs no Qt (directly or through the project headers it
# includes) is compiled with -fsyntax-only; files that need Qt are listed as skipped.
# Exits non-zero when a file does not compile.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null 2>&1; then
    scripts/deps.sh g++-mingw-w64-x86-64
fi
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "error: $compiler is not available" >&2
    exit 1
fi

# Prints "qt" when the file, or a project header it includes (recursively), includes Qt.
declare -A seen
uses_qt() {
    local file=$1
    [ -n "${seen[$file]:-}" ] && return 1
    seen[$file]=1
    if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q|qt)' "$file"; then
        return 0
    fi
    local inc
    while IFS= read -r inc; do
        if [ -f "src/$inc" ] && uses_qt "src/$inc"; then
            return 0
        fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
    return 1
}

status=0
checked=0
while IFS= read -r file; do
    seen=()
    if uses_qt "$file"; then
        echo "skipped (uses Qt): $file"
        continue
    fi
    if "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc "$file"; then
        echo "ok: $file"
    else
        echo "FAILED: $file" >&2
        status=1
    fi
    checked=$((checked + 1))
done < <(find src -name '*_win.cpp' | sort)

echo "checked $checked Windows file(s)"
exit $status
