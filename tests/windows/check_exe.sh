#!/usr/bin/env bash
# Checks that a built blockfall.exe is what a Windows user needs: a 64-bit console program
# (it runs in the console window it is started from, and gets one of its own when started
# from Explorer) that imports nothing but the DLLs every Windows has, so that it runs
# on a machine with nothing installed.
#   tests/windows/check_exe.sh build-windows/blockfall.exe
set -euo pipefail

exe=${1:?usage: $0 path/to/blockfall.exe}
[ -f "$exe" ] || { echo "check_exe: $exe does not exist" >&2; exit 1; }

objdump=objdump
command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump

failed=0
fail() {
    echo "check_exe: $exe: $*" >&2
    failed=1
}

kind=$(file -b "$exe")
case "$kind" in
    "PE32+ executable (console) x86-64"*) ;;
    *) fail "file says \"$kind\", not a 64-bit Windows console executable" ;;
esac

headers=$("$objdump" -p "$exe")
grep -Eq '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' <<<"$headers" || fail "not a PE32+ image"
grep -Eq '^Subsystem[[:space:]]+0+3[[:space:]]+\(Windows CUI\)' <<<"$headers" ||
    fail "subsystem is \"$(grep -E '^Subsystem' <<<"$headers" || true)\", not Windows CUI"

# The C and C++ runtimes of the compiler must be linked in: only system DLLs may be imported.
dlls=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers")
[ -n "$dlls" ] || fail "imports no DLL at all (not a Windows program?)"
while read -r dll; do
    [ -n "$dll" ] || continue
    case "${dll,,}" in
        kernel32.dll | user32.dll | advapi32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
        *) fail "imports $dll, which a Windows machine with nothing installed lacks" ;;
    esac
done <<<"$dlls"

if ((failed)); then
    exit 1
fi
echo "check_exe: $exe: $kind; subsystem Windows CUI; imports only $(tr '\n' ' ' <<<"$dlls")"
