#!/usr/bin/env bash
# The scheduler's job file in folders set up from outside Wine, each run through sessions of this
# test program as a host, and ending with a session that finds every job kept:
#   refusing   the folder lets the job file be written but refuses new files beside it: the save
#              rewrites the file in place. The folder is made immutable, which binds root as well
#              (folder permissions would not: root passes them).
#   shrinking  the same folder, and a save shorter than the file: the rewrite in place cuts the
#              old tail off.
#   readonly   at the exit the job file is read-only and its folder takes no new file: the
#              session's jobs go to the user's local application data, and the next start takes
#              them in and says so.
#   full       the folder refuses new files and its disk (a small tmpfs) is full: the rewrite in
#              place finds no room before it touches the file, and the jobs go the same way.
#   link       the job file is a link to a file beside it: the save replaces what the link leads to,
#              and the link stays.
#   FolderCases.sh CASE BIN_DIR WORK_DIR
set -uo pipefail
case_name=$1 bin=$2 work=$3
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
wine_run=$scripts/wine-run
prefix=${WINEPREFIX:-${BRISVEL_WINEPREFIX:-$(dirname "$scripts")/build/wineprefix}}

fail() {
    echo "FAIL ($case_name): $*"
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}
mounted=
cleanup() {
    chattr -i "$work" 2>/dev/null
    [ -n "$mounted" ] && umount "$work"
}
trap cleanup EXIT
file=$work/vintara.job log=$work/vintara.log
refuse_new_files() {
    chattr +i "$work" 2>/dev/null ||
        skip "the folder cannot be made to refuse new files here (chattr +i needs a file system that has it, and the right to set it)"
}
# run KIND NAME: a session that adds the job NAME ("session") or leaves only it ("replace").
run() { (cd "$work" && timeout 30 "$wine_run" ./dll_jobfile_tests.exe "$1" "$2") || fail "$1 $2 did not end well"; }
session() { run session "$1"; }
holds() { grep -aq "$2" "$1" || fail "$1 has no job \"$2\""; }
lacks() { ! grep -aq "$2" "$1" || fail "$1 still has \"$2\""; }
job_count() { od -An -tu4 -N4 "$file" | tr -d ' '; }
says() { grep -aqF "$1" "$log" || fail "the history does not say \"$1\""; }
# The fallback side file the history names as written, as a path here; the session's jobs went to it.
fallback_side_file() {
    local line hex
    line=$(grep -a "went to .* for the next start (the job file's folder refused them: " "$log" | tail -n 1)
    [ -n "$line" ] || fail "the history names no side file in the fallback folder"
    hex=$(echo "$line" | sed -n 's/.*Quorvane scheduler\\\([0-9a-f]*\)\\vintara\.job\.unsaved.*/\1/p')
    [ -n "$hex" ] || fail "the side file is not in the local application data: $line"
    find "$prefix/drive_c/users" -path "*/Quorvane scheduler/$hex/vintara.job.unsaved*" 2>/dev/null
}
# The session's jobs went to the fallback folder; the next start takes them in, and none is left there.
fallback_taken_in() {
    local side
    side=$(fallback_side_file)
    [ -n "$side" ] || fail "no side file was left in the fallback folder"
    holds "$(echo "$side" | grep -v '\.seen$' | head -n 1)" two
    says "the session's 2 jobs went to "
    grep -a "the job file's folder refused them: " "$log" | tail -n 1
    cleanup_refusal
    session three
    says "2 jobs that an earlier session left in "
    [ -z "$(fallback_side_file)" ] || fail "the fallback folder still holds $(fallback_side_file)"
    [ "$(job_count)" = 3 ] || fail "the job file holds $(job_count) jobs, not 3"
    holds "$file" three
}

rm -rf "$work"
mkdir -p "$work"
if [ "$case_name" = full ]; then
    mount -t tmpfs -o size=2m tmpfs "$work" 2>/dev/null || skip "no tmpfs can be mounted here"
    mounted=1
fi
cp "$bin/dll_jobfile_tests/dll_jobfile_tests.exe" "$bin/Brisvel.dll" "$work/" || exit 1

session one
case $case_name in
refusing)
    refuse_new_files
    session two
    chattr -i "$work"
    left=$(ls -A "$work" | sort | tr '\n' ' ')
    [ "$left" = "Brisvel.dll dll_jobfile_tests.exe vintara.job vintara.log " ] || fail "the folder holds $left"
    holds "$file" one
    holds "$file" two
    ;;
shrinking)
    # "two" is as long as "one": one job of it takes what the first session's file took.
    size_of_one=$(stat -c %s "$file")
    session "a job with a longer name"
    refuse_new_files
    run replace two
    chattr -i "$work"
    [ "$(stat -c %s "$file")" = "$size_of_one" ] ||
        fail "the file rewritten in place takes $(stat -c %s "$file") bytes, not $size_of_one: its old tail stayed"
    session three
    [ "$(job_count)" = 2 ] || fail "the job file holds $(job_count) jobs, not 2"
    holds "$file" two
    holds "$file" three
    lacks "$file" "longer name"
    ;;
readonly)
    chmod a-w "$file"
    refuse_new_files
    cleanup_refusal() { chattr -i "$work"; chmod u+w "$file"; }
    session two
    [ "$(job_count)" = 1 ] || fail "the read-only job file was changed"
    fallback_taken_in
    holds "$file" one
    holds "$file" two
    ;;
full)
    head -c 64k /dev/zero >"$work/room" # freed for the next start
    dd if=/dev/zero of="$work/filler" bs=4k 2>/dev/null
    refuse_new_files
    cleanup_refusal() { chattr -i "$work"; rm -f "$work/room" "$work/filler"; }
    before=$(md5sum <"$file")
    session "two$(head -c 6000 /dev/zero | tr '\0' x)" # past the pages the file has
    [ "$(md5sum <"$file")" = "$before" ] || fail "the job file was changed on the full disk"
    says "no room for the file's new size, and the file is unchanged"
    fallback_taken_in
    holds "$file" one
    ;;
link)
    mv "$work/vintara.job" "$work/jobs.real"
    ln -s jobs.real "$work/vintara.job"
    session two
    [ -L "$work/vintara.job" ] || fail "the link was replaced by a file"
    holds "$work/jobs.real" one
    holds "$work/jobs.real" two
    ;;
*) fail "no such case" ;;
esac
echo "passed ($case_name)"
