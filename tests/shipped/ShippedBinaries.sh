#!/usr/bin/env bash
# The binaries that ship: stripped, their debug information in NAME.debug beside them and found
# through their link, nothing imported but what Windows itself provides, and the DLL lean.
#   ShippedBinaries.sh OBJDUMP SOURCE_DIR FILE...
set -uo pipefail
objdump=$1 source=$2
shift 2

# The runtime (libstdc++, libgcc, winpthread) is linked in: a DLL of its own would have to be
# shipped beside every binary.
system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
 shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll ws2_32.dll "
dll_limit=$((1024 * 1024))

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

for file in "$@"; do
    name=$(basename "$file")
    [ -f "$file" ] || { fail "$name is not there"; continue; }
    size=$(stat -c %s "$file")
    echo "$name: $size bytes, debug file $(stat -c %s "$file.debug" 2>/dev/null || echo missing)"
    for dll in $("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        [[ "$system_dlls" == *" ${dll,,} "* ]] || fail "$name imports $dll, which is no system DLL"
    done
    [[ "$("$objdump" -h "$file")" != *" .debug_"* ]] || fail "$name still holds debug sections"
    # The compilation units that the link leads to (only if the debug file's checksum matches).
    units=$("$objdump" --dwarf=follow-links --dwarf=info --dwarf-depth=1 "$file" 2>/dev/null | grep DW_AT_name)
    [[ "$units" == *"$source/"* ]] || fail "$name: no debug information of its sources found through its link to $name.debug"
    if [ "$name" = Brisvel.dll ] && [ "$size" -gt "$dll_limit" ]; then
        fail "Brisvel.dll is $size bytes, more than $dll_limit"
    fi
done
[ "$failures" -eq 0 ] && echo "every shipped binary is lean, stripped and imports system DLLs only"
exit $((failures > 0))
