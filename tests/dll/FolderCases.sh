#!/usr/bin/env bash
# The scheduler's job file in folders set up from outside Wine, each run through two sessions of
# this test program as a host:
#   refusing  the folder lets the job file be written but refuses new files beside it: the save
#             rewrites the file in place. The folder is made immutable, which binds root as well
#             (folder permissions would not: root passes them).
#   link      the job file is a link to a file beside it: the save replaces what the link leads to,
#             and the link stays.
#   FolderCases.sh CASE BIN_DIR WORK_DIR
set -uo pipefail
case_name=$1 bin=$2 work=$3
wine_run=$(cd "$(dirname "$0")/../../scripts" && pwd)/wine-run

fail() {
    echo "FAIL ($case_name): $*"
    exit 1
}
rm -rf "$work"
mkdir -p "$work"
cp "$bin/dll_jobfile_tests/dll_jobfile_tests.exe" "$bin/Brisvel.dll" "$work/" || exit 1
session() { (cd "$work" && timeout 30 "$wine_run" ./dll_jobfile_tests.exe session "$1") || fail "session $1 did not end well"; }
holds() { grep -aq "$2" "$1" || fail "$1 has no job \"$2\""; }

session one
case $case_name in
refusing)
    if ! chattr +i "$work" 2>/dev/null; then
        echo "SKIP: the folder cannot be made to refuse new files here (chattr +i needs ext4 or the like, and the right to set it)"
        exit 77
    fi
    trap 'chattr -i "$work"' EXIT
    session two
    chattr -i "$work"
    left=$(ls -A "$work" | sort | tr '\n' ' ')
    [ "$left" = "Brisvel.dll dll_jobfile_tests.exe vintara.job vintara.log " ] || fail "the folder holds $left"
    file=$work/vintara.job
    ;;
link)
    mv "$work/vintara.job" "$work/jobs.real"
    ln -s jobs.real "$work/vintara.job"
    session two
    [ -L "$work/vintara.job" ] || fail "the link was replaced by a file"
    file=$work/jobs.real
    ;;
*) fail "no such case" ;;
esac
holds "$file" one
holds "$file" two
echo "passed ($case_name): the job file holds both sessions' jobs"
