#!/usr/bin/env bash
# The scheduler in a folder that lets its job file be written but refuses new files beside it: the
# save rewrites the file in place. The folder is made immutable, which binds root as well (folder
# permissions would not: root passes them).
#   RefusingFolder.sh BIN_DIR WORK_DIR
set -uo pipefail
bin=$1 work=$2
wine_run=$(cd "$(dirname "$0")/../../scripts" && pwd)/wine-run

rm -rf "$work"
mkdir -p "$work"
cp "$bin/dll_jobfile_tests/dll_jobfile_tests.exe" "$bin/Brisvel.dll" "$work/" || exit 1
session() { (cd "$work" && timeout 30 "$wine_run" ./dll_jobfile_tests.exe session "$1"); }

session one || { echo "FAIL: the first session did not end well"; exit 1; }
if ! chattr +i "$work" 2>/dev/null; then
    echo "SKIP: the folder cannot be made to refuse new files here (chattr +i needs ext4 or the like, and the right to set it)"
    exit 77
fi
trap 'chattr -i "$work"' EXIT
session two
status=$?
chattr -i "$work"
[ "$status" -eq 0 ] || { echo "FAIL: the second session did not end well"; exit 1; }
left=$(ls -A "$work" | sort | tr '\n' ' ')
[ "$left" = "Brisvel.dll dll_jobfile_tests.exe vintara.job " ] || { echo "FAIL: the folder holds $left"; exit 1; }
for job in one two; do
    grep -aq "$job" "$work/vintara.job" || { echo "FAIL: the job file has no job \"$job\""; exit 1; }
done
echo "passed: the job file was rewritten in place and holds both sessions' jobs"
