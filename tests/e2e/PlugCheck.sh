#!/usr/bin/env bash
# The plug-in checker on one DLL: a sample passes it, each test plug-in with a deliberate mistake
# is named by it, one line for each mistake, in the words of the SDK's table of mistakes.
#   PlugCheck.sh CASE BIN_DIR WORK_DIR
set -euo pipefail
case_name=$1 bin=$2 work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAIL (plugcheck $case_name): $*" >&2
    exit 1
}

stage() {
    rm -rf "$work"
    mkdir -p "$work"
    cp "$bin/plugcheck.exe" "$work/"
}
# run ARGUMENT...: the checker in the work folder; its output is kept in out, its exit status in rc.
run() {
    rc=0
    out=$(cd "$work" && timeout 60 "$root/scripts/wine-run" plugcheck.exe "$@" 2>&1) || rc=$?
    [ "$rc" -ne 124 ] || fail "plugcheck did not end within 60 s"
    out=${out//$'\r'/} # the console's line ends
    printf '%s\n' "$out"
}
# check DLL: the checker on a copy of DLL in the work folder, so that it runs where no other file of
# the build is.
check() {
    stage
    cp "$bin/$1" "$work/"
    run "$1"
}
clean() {
    check "$1"
    [ "$rc" -eq 0 ] || fail "$1 is a sample, yet plugcheck exited with $rc"
    grep -qxF "$1: no mistakes found" <<<"$out" || fail "plugcheck did not say that $1 is clean"
}
# named LINE...: the checker exited with 1 and said each LINE (a fixed text, at a line's start).
named() {
    [ "$rc" -eq 1 ] || fail "expected exit status 1 for mistakes, got $rc"
    local line
    for line in "$@"; do
        grep -q "^$(printf '%s' "$line" | sed 's/[][\.*^$/]/\\&/g')" <<<"$out" || fail "plugcheck did not say: $line"
    done
    ! grep -q "no mistakes found" <<<"$out" || fail "plugcheck called a faulty plug-in clean"
}

case "$case_name" in
help)
    stage
    run --help
    [ "$rc" -eq 0 ] || fail "--help exited with $rc"
    grep -q "^usage: plugcheck PLUGIN.dll" <<<"$out" || fail "--help printed no usage"
    run
    [ "$rc" -eq 2 ] || fail "no DLL given: expected exit status 2, got $rc"
    ;;
samples)
    for dll in SampleActions.dll SampleCalendar.dll SampleClock.dll SampleSystem.dll MinimalProvider.dll \
        SampleClient.dll DocProvider.dll StampClient.dll; do
        clean "$dll"
    done
    ;;
decorated)
    check DecoratedPlugin.dll
    named 'skipped DecoratedPlugin.dll: found `GetPluginData@28`: export undecorated names; found `LoadPlugin@4`: export undecorated names; found `UnloadPlugin@4`: export undecorated names'
    ;;
careless)
    check CarelessPlugin.dll
    named 'warning: CarelessPlugin.dll: found `PerformActionFunction@12`: export undecorated names, and PerformActionFunction takes 16 bytes of arguments, not 12' \
        'warning: CarelessPlugin.dll exports no ConfigureFunction: its functions cannot be added to a job' \
        'warning: CarelessPlugin.dll: LoadPlugin took 1.' \
        'warning: CarelessPlugin.dll still holds 3 references to the host after its unload: IPluginHost 1, IPluginDirectory 1, IPluginEntry 1'
    ;;
faulty)
    check FaultyPlugin.dll
    named 'warning: FaultyPlugin.dll: CheckConditionFunction for function 0 "Faulty condition" with no block faulted: access violation writing address 0x00000000 at 0x' \
        'warning: FaultyPlugin.dll: PerformActionFunction for function 1 "Faulty action" with no block faulted: access violation writing address 0x00000000 at 0x' \
        'warning: FaultyPlugin.dll: UnloadPlugin faulted: access violation writing address 0x00000000 at 0x'
    grep -c "CheckConditionFunction" <<<"$out" | grep -qx 1 || fail "one fault of the check routine was named more than once"
    ;;
refusing)
    check RefusingPlugin.dll
    named 'skipped RefusingPlugin.dll: its LoadPlugin returned false'
    ;;
not_a_plugin)
    check NotAPlugin.dll
    named 'skipped NotAPlugin.dll: it is no plug-in (it exports none of GetPluginData, LoadPlugin and UnloadPlugin)'
    ;;
damaged)
    stage
    echo "no DLL" >"$work/Damaged.dll"
    run Damaged.dll
    named 'skipped Damaged.dll: it cannot be loaded (error '
    ;;
unbalanced)
    check UnbalancedPlugin.dll
    named 'warning: UnbalancedPlugin.dll: CheckConditionFunction took 0 bytes of arguments off the stack, not 20: declare it BV_CALL (__stdcall)' \
        'warning: UnbalancedPlugin.dll: PerformActionFunction took 20 bytes of arguments off the stack, not 16: declare it BV_CALL (__stdcall)'
    ;;
trusting)
    check TrustingPlugin.dll
    named "warning: TrustingPlugin.dll: GetPluginData's description is not a block of GlobalAlloc(GMEM_FIXED, n): the receiver frees it with GlobalFree" \
        'warning: TrustingPlugin.dll: CheckConditionFunction for function 0 "Version one" with an empty 0-byte block read past the end of its block: never read or write past dataSize' \
        'warning: TrustingPlugin.dll: PerformActionFunction for function 1 "Loud action" with no block wrote past its one-byte result: write exactly one byte through a BvBool *, not a BOOL *' \
        "warning: TrustingPlugin.dll: ConfigureFunction for function 0 \"Version one\" with a part's foreign 16-byte block wrote past the end of its block: never write past dataSize" \
        'warning: TrustingPlugin.dll: ConfigureFunction for function 2 "Second thoughts" with a new part answered nonzero with dataSize 8 for a 4-byte block: answer the bytes it holds' \
        "warning: TrustingPlugin.dll: ConfigureFunction for function 2 \"Second thoughts\" with a part's foreign 16-byte block answered 0 after changing or freeing the block: leave it as it came"
    ;;
headless_blind)
    # Wine shows no window without a display: there is nothing to see then.
    [ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
    check HeadlessBlindPlugin.dll
    named 'warning: HeadlessBlindPlugin.dll: ConfigureFunction for function 0 "Nothing" with a new part showed a window ("Nothing") while the host is headless (BRISVEL_HOST_HEADLESS=1): show none then'
    ;;
quiet_fault)
    check QuietFaultPlugin.dll
    named 'warning: QuietFaultPlugin.dll: CheckConditionFunction for function 0 "Never" with no block faulted, and its own handler went on: access violation reading address 0x00000000 at 0x'
    ;;
*)
    fail "no such case"
    ;;
esac
