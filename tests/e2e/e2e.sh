#!/usr/bin/env bash
# End-to-end cases under Wine: the reference host, the scheduler and the sample plug-ins staged in
# one folder, jobs made with the jobfile tool, the host run headless.
#   e2e.sh CASE BIN_DIR WORK_DIR
set -euo pipefail
case_name=$1 bin=$2 work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_run=$root/scripts/wine-run
# The deadline of a Windows program beyond the time it is asked to run, and of every other wait: far
# beyond the second or two they take on an idle machine, so that only a program that hangs meets it,
# however busy the machine. The test's own time limit in CTest is longer than all its waits.
deadline=120

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# Configuration blocks in hex, written by the samples' own block writer: the tag, then numbers
# (n:) and texts (t:) in the order the provider reads them. A block that was not written (the
# program failed, or ended without a word) leaves a word that is no hex, so that the import of its
# job fails.
block() {
    local hex
    hex=$(within "$deadline" "$wine_run" "$bin/BlockHex.exe" "$@" | tr -d '\r') && [ -n "$hex" ] ||
        { echo "FAIL ($case_name): BlockHex $* wrote no block" >&2; hex=no-block; }
    echo "$hex"
}
every() { block EVRY "n:$1"; }
daily() { block DALY "n:$1" "n:$2"; }
file_changed() { block FCHG "t:$1"; }
append() { block APND "t:$1" "t:$2"; }
schedule() { block CRON "n:$1" n:0 "t:$2"; } # catch-up flag, expression; set in 2000
host_start() { block HSTA; }
# A time of day twelve hours away: a daily condition that does not hold during the test.
far_hour() { echo $(((10#$(date +%H) + 12) % 24)); }

# Plug-in ids of a fresh folder follow the sorted file names.
ACTIONS=2 CALENDAR=3 CLOCK=4 SYSTEM=5

part() { printf '{"pluginId": %d, "functionIndex": %d, "data": "%s", "description": "", "mandatory": true}' "$@"; }
# job NAME ONE_TIME REMOVE CONDITION ACTION
job() {
    printf '{"name": "%s", "enabled": true, "oneTime": %s, "removeAfterSignal": %s, "hidden": false, ' "$1" "$2" "$3"
    printf '"conditions": [%s], "actions": [%s]}' "$4" "$5"
}
jobs_json() {
    local IFS=,
    printf '{"jobs": [%s]}\n' "$*"
}

stage() {
    rm -rf "$work"
    mkdir -p "$work/plugins"
    cp "$bin/BrisvelHost.exe" "$work/"
    cp "$bin/Brisvel.dll" "$bin/SampleActions.dll" "$bin/SampleCalendar.dll" "$bin/SampleClock.dll" \
        "$bin/SampleSystem.dll" "$work/plugins/"
}
# Every Windows program runs within a deadline; "timeout" exits with 124 when it is reached.
within() {
    local seconds=$1
    shift
    local rc=0
    timeout "$seconds" "$@" || rc=$?
    [ "$rc" -ne 124 ] || echo "FAIL ($case_name): $* did not end within $seconds s" >&2
    return "$rc"
}
# Polls the command until it succeeds, up to the deadline; whether it did.
wait_until() {
    local end=$((SECONDS + deadline))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}
jobfile() { (cd "$work" && within "$deadline" "$wine_run" "$bin/jobfile.exe" "$@"); }
import_jobs() {
    printf '%s' "$1" >"$work/jobs.json"
    jobfile import jobs.json vintara.job || fail "jobfile import failed"
}
listing() { jobfile list vintara.job; }
# run_host SECONDS [FLAGS]: headless, the host in $home (default: the work folder); its output is
# kept in host.out.
run_host() {
    local seconds=$1
    shift
    if ! (cd "${home:-$work}" && within $((seconds + deadline)) "$wine_run" BrisvelHost.exe --headless --seconds "$seconds" "$@") >"$work/host.out" 2>&1; then
        cat "$work/host.out"
        fail "the host did not end normally"
    fi
    cat "$work/host.out"
}
lines() { if [ -f "$work/$1" ]; then wc -l <"$work/$1"; else echo 0; fi; }
job_line() { listing | grep -F "\"$1\"" || true; }

# Uses the display there is, or starts an Xvfb display of its own for this case; skips the case
# without either.
need_display() {
    [ -z "${DISPLAY:-}" ] || return 0
    command -v Xvfb >/dev/null || { echo "no display and no Xvfb"; exit 77; }
    # Xvfb picks a free display and writes its number once it accepts clients.
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb; rm -f "$number"' EXIT
    wait_until test -s "$number" || fail "Xvfb did not start within $deadline s"
    export DISPLAY=":$(cat "$number")"
}

case "$case_name" in
history)
    # The run history beside the job file, through the host and the real plug-ins: a job signaled
    # every second is one line and a count, a one-time job's removal, a routine's fault (once and
    # counted), a condition whose provider is gone (once a session, not once a second). Each line
    # is also the scheduler's trace, which the host shows named by module. A history that cannot be
    # written changes nothing for the jobs.
    stage
    cp "$bin/FaultyPlugin.dll" "$work/plugins/ZFaulty.dll"
    faulty=$((SYSTEM + 1))
    import_jobs "$(jobs_json \
        "$(job "Each second" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append tick.log tick)")")" \
        "$(job "Once" true true "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append once.log once)")")" \
        "$(job "Faulty" false false "$(part $faulty 0 "")" "$(part $ACTIONS 2 "$(append faulty.log f)")")" \
        "$(job "Gone" false false "$(part 77 0 "")" "$(part $ACTIONS 2 "$(append gone.log g)")")")"
    run_host 4
    log=$work/vintara.log
    [ -f "$log" ] || fail "no vintara.log beside the job file"
    cat "$log"
    stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{2}:[0-9]{2} '
    [ "$(grep -cvE "$stamp" "$log")" -eq 0 ] || fail "a line without its local time and offset"
    has() { [ "$(grep -cE "$stamp$1" "$log")" -eq "${2:-1}" ] || fail "expected ${2:-1} line(s) like: $1"; }
    ticks=$(lines tick.log)
    has 'started with 4 jobs$'
    has 'job [0-9]+ "Each second": signaled; ran action 1 \(plug-in 2 function 2 in SampleActions\.dll\)$'
    has "job [0-9]+ \"Each second\": signaled $ticks times since [0-9:]{8}, the last at [0-9:]{8}$"
    has 'job [0-9]+ "Once": signaled; ran action 1 '
    has 'job [0-9]+ "Once": removed after its signal, as it was set to be$'
    fault='access violation writing address 0x00000000 at 0x[0-9A-F]{8} in ZFaulty\.dll'
    has "job [0-9]+ \"Faulty\": condition 1 \(plug-in $faulty function 0 in ZFaulty\.dll\) faulted in its check routine: $fault; the job's signal ends there for this tick$"
    has "job [0-9]+ \"Faulty\": condition 1 \(plug-in $faulty function 0 in ZFaulty\.dll\) faulted [0-9]+ times since "
    has 'job [0-9]+ "Gone": condition 1 \(plug-in 77 function 0\) cannot be checked: no plug-in with that id is loaded; the job is not signaled until it is back$'
    has 'stopped with 3 jobs$'
    [ "$(wc -l <"$log")" -eq 9 ] || fail "expected 9 lines in the history"
    # The same lines in the trace, which the host shows as the scheduler's; and the guard's own.
    grep -qE '^host: Brisvel\.dll: job [0-9]+ "Once": removed after its signal' "$work/host.out" ||
        fail "the host did not show the scheduler's trace"
    grep -qE "^host: Brisvel\.dll: a guarded call into another binary faulted: $fault" "$work/host.out" ||
        fail "the trace did not tell of the guarded call that faulted"
    # A history that cannot be written: the jobs run and are saved as before.
    rm -f "$log" "$work/tick.log"
    mkdir "$log"
    run_host 3
    [ "$(lines tick.log)" -ge 1 ] || fail "the jobs did not run with the history unwritable"
    [ -n "$(job_line "Each second")" ] || fail "the jobs were not saved with the history unwritable"
    [ -d "$log" ] && [ -z "$(ls -A "$log")" ] || fail "the folder in the history's place was touched"
    grep -qE '^host: Brisvel\.dll: job [0-9]+ "Each second": signaled' "$work/host.out" ||
        fail "the trace stopped with the history"
    [ "$(grep -cE '^host: Brisvel\.dll: the history file .*vintara\.log cannot be opened' "$work/host.out")" -eq 1 ] ||
        fail "the trace did not say once that the history cannot be written"
    ;;
every_second)
    # Every 1 s signals on every tick; every 2 s on every other one, not while its state lasts.
    stage
    import_jobs "$(jobs_json \
        "$(job "Each second" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append tick.log tick)")")" \
        "$(job "Each two" false false "$(part $CLOCK 0 "$(every 2)")" "$(part $ACTIONS 2 "$(append two.log two)")")")"
    run_host 5
    ticks=$(lines tick.log) twos=$(lines two.log)
    echo "tick.log: $ticks lines, two.log: $twos lines"
    # A slow machine may tick less often than once a second, never more.
    [ "$ticks" -ge 2 ] && [ "$ticks" -le 6 ] || fail "expected 2 to 6 lines at one a second, got $ticks"
    [ "$twos" -ge 1 ] && [ "$twos" -le $(((ticks + 1) / 2 + 1)) ] || fail "every 2 s fired $twos times against $ticks"
    grep -q "\[append\] wrote a line to .*tick.log" "$work/host.out" || fail "the action said nothing"
    job_line "Each second" | grep -vq "last 0000" || fail "the job was not stamped"
    ;;
one_time)
    # A one-time job with remove after signal runs once and is gone from the saved file.
    stage
    import_jobs "$(jobs_json \
        "$(job "Once" true true "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append once.log once)")")" \
        "$(job "Keeper" false false "$(part $CLOCK 1 "$(daily "$(far_hour)" 0)")" "$(part $ACTIONS 2 "$(append keeper.log k)")")")"
    run_host 4
    run_host 2
    [ "$(lines once.log)" -eq 1 ] || fail "the one-time job ran $(lines once.log) times"
    [ "$(lines keeper.log)" -eq 0 ] || fail "the daily job fired at the wrong time"
    listing
    [ -z "$(job_line Once)" ] || fail "the one-time job is still in the job file"
    [ -n "$(job_line Keeper)" ] || fail "the other job is gone"
    ;;
paused)
    # A paused host signals nothing, and the job file keeps the job unsignaled.
    stage
    import_jobs "$(jobs_json "$(job "Paused" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append paused.log p)")")")"
    run_host 3 --paused
    grep -q "host paused" "$work/host.out" || fail "the host did not say it was paused"
    [ ! -e "$work/paused.log" ] || fail "a paused host signaled a job"
    job_line Paused | grep -q "last 0000" || fail "the job was stamped while paused"
    ;;
restart)
    # Jobs that do not fire survive restarts byte for byte: flags, stamps, hidden jobs, disabled
    # jobs, and blocks of a plug-in that is not there.
    stage
    stamped='"lastSignaled": {"year": 2024, "month": 2, "dayOfWeek": 4, "day": 29, "hour": 23, "minute": 59, "second": 58, "milliseconds": 999}'
    foreign='{"pluginId": 77, "functionIndex": 5, "data": "00ff10deadbeef", "description": "not here", "mandatory": false}'
    import_jobs "$(jobs_json \
        "$(job "Far away" false false "$(part $CLOCK 1 "$(daily "$(far_hour)" 30)")" "$(part $ACTIONS 2 "$(append far.log f)")")" \
        "{\"id\": 123456, \"name\": \"Hidden foreign\", \"enabled\": true, \"oneTime\": true, \"removeAfterSignal\": false, \"hidden\": true, $stamped, \"conditions\": [$foreign], \"actions\": [$foreign]}" \
        "{\"name\": \"Disabled\", \"enabled\": false, \"oneTime\": false, \"removeAfterSignal\": true, \"hidden\": false, \"conditions\": [$(part $CLOCK 0 "$(every 1)")], \"actions\": [$(part $ACTIONS 2 "$(append disabled.log d)")]}")"
    cp "$work/vintara.job" "$work/imported.job"
    run_host 2
    cmp "$work/imported.job" "$work/vintara.job" || fail "the first run changed the job file"
    run_host 2
    cmp "$work/imported.job" "$work/vintara.job" || fail "the second run changed the job file"
    [ ! -e "$work/disabled.log" ] || fail "a disabled job ran"
    ;;
removed_provider)
    # Without its provider a condition fails quietly and the job stays; the other plug-ins keep
    # their ids, and the job works again once the provider is back.
    stage
    import_jobs "$(jobs_json \
        "$(job "Clock job" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append clock.log c)")")" \
        "$(job "System job" false false "$(part $SYSTEM 1 "$(file_changed marker.txt)")" "$(part $ACTIONS 2 "$(append system.log s)")")")"
    echo marker >"$work/marker.txt"
    run_host 1 --paused # the plug-ins get their ids
    mv "$work/plugins/SampleClock.dll" "$work/SampleClock.dll.away"
    cp "$work/vintara.job" "$work/before.job"
    run_host 3
    [ ! -e "$work/clock.log" ] || fail "a job ran without its provider"
    [ "$(lines system.log)" -eq 1 ] || fail "the system job did not run once (ids moved?)"
    [ -n "$(job_line "Clock job")" ] || fail "the job without its provider is gone"
    job_line "Clock job" | grep -q "last 0000" || fail "the job without its provider was signaled"
    mv "$work/SampleClock.dll.away" "$work/plugins/SampleClock.dll"
    run_host 3
    [ "$(lines clock.log)" -ge 1 ] || fail "the job did not run with its provider back"
    ;;
calendar)
    # A schedule whose time was missed (many times, since the year 2000) is caught up once, at the
    # first tick, and not again; without catch-up it waits for its time. "At host start" signals
    # once in each run.
    stage
    far="0 $(far_hour) * * *"
    import_jobs "$(jobs_json \
        "$(job "Caught up" false false "$(part $CALENDAR 0 "$(schedule 1 "$far")")" "$(part $ACTIONS 2 "$(append caught.log c)")")" \
        "$(job "Waits" false false "$(part $CALENDAR 0 "$(schedule 0 "$far")")" "$(part $ACTIONS 2 "$(append waits.log w)")")" \
        "$(job "At start" false false "$(part $CALENDAR 1 "$(host_start)")" "$(part $ACTIONS 2 "$(append start.log s)")")")"
    run_host 3
    run_host 2
    [ "$(lines caught.log)" -eq 1 ] || fail "the missed time was caught up $(lines caught.log) times, not once"
    [ "$(lines waits.log)" -eq 0 ] || fail "a schedule without catch-up ran before its time"
    [ "$(lines start.log)" -eq 2 ] || fail "At host start signaled $(lines start.log) times in two runs"
    job_line "Waits" | grep -q "last 0000" || fail "the waiting job was stamped"
    ;;
bad_plugins)
    # A DLL that is no plug-in, one whose LoadPlugin refuses and a damaged file are skipped with a
    # message; the host and the other plug-ins go on.
    stage
    cp "$bin/NotAPlugin.dll" "$work/plugins/ZNotAPlugin.dll"
    cp "$bin/RefusingPlugin.dll" "$work/plugins/ZRefusing.dll"
    echo "no DLL" >"$work/plugins/ZDamaged.dll"
    import_jobs "$(jobs_json "$(job "Still running" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append ok.log ok)")")")"
    run_host 3
    grep -q "skipped ZNotAPlugin.dll: it is no plug-in" "$work/host.out" || fail "no message for the DLL without entry points"
    grep -q "skipped ZRefusing.dll: its LoadPlugin returned false" "$work/host.out" || fail "no message for the refusing plug-in"
    grep -q "skipped ZDamaged.dll: it cannot be loaded" "$work/host.out" || fail "no message for the damaged DLL"
    [ "$(grep -c "^host: loaded plug-in" "$work/host.out")" -eq 5 ] || fail "expected the five good plug-ins loaded"
    [ "$(lines ok.log)" -ge 1 ] || fail "the good plug-ins stopped working"
    ;;
wide_folders)
    # A host in a folder named outside the ANSI code page (Cyrillic, CJK) finds and loads its
    # plug-ins, beside it and in a folder of such a name given by --plugins (relative: from the
    # program's folder), and keeps their ids there; a heartbeat job's lines arrive in a file named
    # relative to it.
    for name in "Пётр Иванов" "用户 文件"; do
        stage
        home="$work/$name"
        mkdir "$home"
        mv "$work/BrisvelHost.exe" "$work/plugins" "$home/"
        run_host 1 --paused
        [ "$(grep -c "^host: loaded plug-in" "$work/host.out")" -eq 5 ] || fail "the host in \"$name\" did not load its plug-ins"
        grep -q "^1 BRISVEL.DLL" "$home/plugins/plugin-ids.txt" || fail "no plug-in ids kept in \"$name\""
        [ -s "$home/vintara.job" ] || fail "the scheduler saved no job file in \"$name\""
        mv "$home/plugins" "$home/модули 插件"
        run_host 1 --paused --plugins "модули 插件"
        [ "$(grep -c "^host: loaded plug-in" "$work/host.out")" -eq 5 ] || fail "the host did not load the plug-ins of --plugins"
        import_jobs "$(jobs_json "$(job "Beat" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append beat.log beat)")")")"
        mv "$work/vintara.job" "$home/"
        run_host 2 --plugins "модули 插件"
        [ "$(lines "$name/beat.log")" -ge 1 ] || fail "the heartbeat's line did not arrive in \"$name\""
    done
    unset home
    ;;
wide_folder_samples)
    # The samples take a relative path from the folder of the program they run in, whatever its
    # name and whatever the current folder: in a Cyrillic and a CJK folder, a heartbeat appends its
    # lines, a file name typed in the ANSI code page names that file, "File changed since last
    # signal" sees its file, and "Run program" starts its program. ProviderCall stands in for the
    # host there, and finds the DLLs beside it.
    for name in "Пётр Иванов" "用户 文件"; do
        home="$work/$name"
        rm -rf "$work"
        mkdir -p "$home"
        cp "$bin/ProviderCall.exe" "$bin/SampleActions.dll" "$bin/SampleSystem.dll" "$bin/MinimalProvider.dll" "$home/"
        call() { (cd "$work" && within "$deadline" "$wine_run" "$name/ProviderCall.exe" "$@") | tr -d '\r'; }
        for _ in 1 2; do call SampleActions.dll action 2 @APND beat.log beat; done
        [ "$(grep -c " beat" "$home/beat.log" 2>/dev/null)" = 2 ] || fail "the heartbeat's lines did not arrive in \"$name\""
        call SampleActions.dll action 2 @APND café.log c
        [ -s "$home/café.log" ] || fail "no café.log in \"$name\""
        call MinimalProvider.dll action 1 stamp.log
        [ -s "$home/stamp.log" ] || fail "the minimal provider wrote no stamp.log in \"$name\""
        [ "$(call SampleSystem.dll condition 1 @FCHG marker.txt)" = "does not hold" ] || fail "a missing file held"
        echo marker >"$home/marker.txt"
        [ "$(call SampleSystem.dll condition 1 @FCHG marker.txt)" = holds ] || fail "marker.txt in \"$name\" was not seen"
        call SampleActions.dll action 1 @RUNP ProviderCall.exe "SampleActions.dll action 2 @APND run.log ran"
        wait_until test -s "$home/run.log" || fail "the program that Run program started in \"$name\" wrote no run.log within $deadline s"
    done
    unset home
    ;;
chosen_ids)
    # A hand-written plugins\plugin-ids.txt chooses the ids and with them the load order; names
    # are compared without regard to case; a second line for an id already given is ignored; the
    # DLLs it does not name get the ids after the highest one.
    stage
    printf '7 sampleclock.DLL\r\n3 Brisvel.dll\r\n3 SampleActions.dll\r\nnot a line\r\n' >"$work/plugins/plugin-ids.txt"
    run_host 1 --paused
    loaded=$(sed -n 's/^host: loaded plug-in \([0-9]*\) "\([^"]*\)".*/\1 \2/p' "$work/host.out" | tr '\n' ,)
    [ "$loaded" = "3 Sheduler,7 Clock,8 Actions,9 Calendar,10 System," ] || fail "loaded in the order $loaded"
    ;;
author_mistakes)
    # What the host says about a plug-in author's mistakes, one line each: decorated exports, a
    # missing export, an entry point slower than a second, faults, a host reference kept after the
    # unload. The host and the sound plug-ins go on. A fault in a routine is named by the module
    # that raised it, both by the caller's guard (the probe's, as the scheduler's) and by the host.
    # A cdecl check routine faults nowhere: the scheduler puts the stack right and fails its calls.
    stage
    cp "$bin/DecoratedPlugin.dll" "$work/plugins/ZDecorated.dll"
    cp "$bin/CarelessPlugin.dll" "$work/plugins/ZCareless.dll"
    cp "$bin/FaultyPlugin.dll" "$work/plugins/ZFaulty.dll"
    cp "$bin/FaultProbe.dll" "$work/plugins/ZZFaultProbe.dll"
    careless=$((SYSTEM + 1)) faulty=$((SYSTEM + 2)) # next in name order after the samples (ZDecorated is refused)
    import_jobs "$(jobs_json \
        "$(job "Sound" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append sound.log s)")")" \
        "$(job "Slow" false false "$(part $careless 0 "")" "$(part $ACTIONS 2 "$(append slow.log s)")")" \
        "$(job "Faulty" false false "$(part $faulty 0 "")" "$(part $ACTIONS 2 "$(append faulty.log f)")")")"
    run_host 3
    expect() { grep -qF "host: $1" "$work/host.out" || fail "the host did not say: $1"; }
    expect 'skipped ZDecorated.dll: found `GetPluginData@28`: export undecorated names; found `LoadPlugin@4`: export undecorated names; found `UnloadPlugin@4`: export undecorated names'
    expect 'warning: ZCareless.dll: found `PerformActionFunction@12`: export undecorated names, and PerformActionFunction takes 16 bytes of arguments, not 12'
    expect 'warning: ZCareless.dll exports no ConfigureFunction: its functions cannot be added to a job'
    # It sleeps 1.2 s; on a busy machine that may last longer.
    grep -qE '^host: warning: ZCareless.dll: LoadPlugin took [1-9][0-9]*\.[0-9] s' "$work/host.out" ||
        fail "the host did not say that LoadPlugin of ZCareless.dll took more than a second"
    expect 'warning: ZCareless.dll still holds 3 references to the host after its unload: IPluginHost 1, IPluginDirectory 1, IPluginEntry 1'
    expect 'warning: ZFaulty.dll: UnloadPlugin faulted: access violation writing address 0x00000000 at 0x'
    fault='access violation writing address 0x00000000 at 0x[0-9A-F]{8} in ZFaulty\.dll'
    recorded=$(grep -oE "^fault probe: $fault" "$work/host.out" | head -n 1 | sed 's/^fault probe: //')
    [ -n "$recorded" ] || fail "the guard around the routine did not name ZFaulty.dll"
    expect "warning: ZFaulty.dll faulted: $recorded"
    # The scheduler's ticks meet the same fault.
    [ "$(grep -cE "^host: warning: ZFaulty.dll faulted: $fault" "$work/host.out")" -ge 2 ] ||
        fail "the host did not name the faults of the scheduler's ticks"
    ! grep -q "exports no PerformActionFunction" "$work/host.out" || fail "a decorated export was also called missing"
    # A sound plug-in may be slow on a busy machine; nothing else is to be said about it.
    ! grep "warning: Brisvel.dll\|warning: Sample" "$work/host.out" | grep -vE ' took [0-9]+\.[0-9] s' ||
        fail "a warning about a sound plug-in"
    [ "$(lines sound.log)" -ge 1 ] || fail "the sound job did not run"
    [ ! -e "$work/faulty.log" ] || fail "the job whose condition faulted ran its action"
    [ ! -e "$work/slow.log" ] || fail "the job whose cdecl condition answered \"holds\" ran its action"
    expect 'unloaded plug-in 1 "Sheduler"'
    [ -n "$(job_line Faulty)" ] || fail "the scheduler did not save its jobs after a plug-in's fault"
    ;;
author_check)
    # A provider and a client built from the SDK pages' own code blocks, in both load orders: the
    # client makes its job, a user enables it, and in the next run the job fires and the client
    # finds it again by its id; every reference comes back.
    for client in AStampClient ZStampClient; do
        stage
        cp "$bin/DocProvider.dll" "$work/plugins/MinimalProvider.dll"
        cp "$bin/StampClient.dll" "$work/plugins/$client.dll"
        run_host 3
        id=$(sed -n 's/^stamp client: made job \([0-9]*\): enable it.*/\1/p' "$work/host.out")
        [ -n "$id" ] || fail "$client made no job"
        job_line "Daily stamp" | grep -q "disabled" || fail "the job made by $client is not there, disabled"
        cp "$work/host.out" "$work/first.out"
        jobfile export vintara.job >"$work/jobs.json" # the user enables it
        sed -i 's/"enabled": false/"enabled": true/' "$work/jobs.json"
        jobfile import jobs.json vintara.job || fail "jobfile import failed"
        run_host 3
        grep -q "^stamp client: found its job $id again" "$work/host.out" || fail "$client did not find job $id again"
        [ "$(lines daily.log)" -eq 1 ] || fail "the job fired $(lines daily.log) times, not once"
        for out in first.out host.out; do
            ! grep -q "references to the host" "$work/$out" || fail "$client kept references to the host"
            grep -q "^stamp client: unloaded; the scheduler holds 0 references to its watcher" "$work/$out" ||
                fail "the scheduler kept references to the watcher of $client"
        done
        # Loaded before the scheduler, the client is told of the job list's end at each unload.
        told=$(cat "$work/first.out" "$work/host.out" | grep -c "^stamp client: the scheduler is unloading" || true)
        [ "$told" -eq "$([ $client = AStampClient ] && echo 2 || echo 0)" ] || fail "$client was told $told times of the list's end"
    done
    ;;
host_interfaces)
    # A plug-in checks the host's interfaces from the inside; the host gets all references back.
    stage
    cp "$bin/HostProbe.dll" "$work/plugins/ZProbe.dll"
    run_host 1 --paused
    ! grep -q "probe: FAILED" "$work/host.out" || fail "a check of the host's interfaces failed"
    [ "$(grep -c "probe: ok" "$work/host.out")" -eq 20 ] || fail "not every check of the probe ran"
    ! grep -q "references to the host" "$work/host.out" || fail "references to the host were not given back"
    ;;
window)
    # The main window lists the plug-ins, with file names of any characters and the plug-ins' own
    # texts as they are; its Pause switch holds the scheduler back until it is switched off, and its first add-on entry opens
    # the scheduler's Jobs window, during which the host window waits. Needs a display: its own when
    # none is set.
    need_display
    stage
    cp "$bin/AccentedPlugin.dll" "$work/plugins/Система 系统.dll" # the last by name
    import_jobs "$(jobs_json "$(job "Window job" false false "$(part $CLOCK 0 "$(every 1)")" "$(part $ACTIONS 2 "$(append window.log w)")")")"
    (cd "$work" && within $((deadline + 30)) "$wine_run" BrisvelHost.exe --paused) >"$work/host.out" 2>&1 &
    host=$!
    (cd "$work" && within "$deadline" "$wine_run" "$bin/WindowDriver.exe" 6 window.log "Quorvane Sheduler" "Система 系统.dll" "Café" "Été plug-in") || driver_failed=1
    wait $host || { cat "$work/host.out"; fail "the host did not end normally"; }
    cat "$work/host.out"
    [ -z "${driver_failed:-}" ] || fail "the window did not behave"
    grep -q "host resumed" "$work/host.out" || fail "the host did not say it resumed"
    grep -q 'add-on entry 1 "Quorvane scheduler" from Brisvel.dll' "$work/host.out" || fail "no add-on entry"
    job_line "Window job" | grep -vq "last 0000" || fail "the job was not stamped"
    ;;
fault_box)
    # "Run now" of a job whose action faults: the scheduler's message box names the provider's
    # module and the faulting address, and the host's line names the same. Needs a display.
    need_display
    stage
    cp "$bin/FaultyPlugin.dll" "$work/plugins/ZFaulty.dll"
    import_jobs "$(jobs_json "$(job "Run me" false false "" "$(part $((SYSTEM + 1)) 1 "")")")"
    (cd "$work" && within $((deadline + 30)) "$wine_run" BrisvelHost.exe --paused) >"$work/host.out" 2>&1 &
    host=$!
    (cd "$work" && within "$deadline" "$wine_run" "$bin/FaultBoxDriver.exe" BrisvelHost) >"$work/driver.out" 2>&1 || driver_failed=1
    wait $host || { cat "$work/host.out"; fail "the host did not end normally"; }
    cat "$work/driver.out" "$work/host.out"
    [ -z "${driver_failed:-}" ] || fail "the windows did not behave"
    fault='access violation writing address 0x00000000 at 0x[0-9A-F]{8} in ZFaulty\.dll'
    shown=$(grep -oE "^box: Access violation writing address 0x00000000 at 0x[0-9A-F]{8} in ZFaulty\.dll" "$work/driver.out" |
        sed 's/^box: A/a/')
    [ -n "$shown" ] || fail "the box did not name ZFaulty.dll"
    grep -qF "host: warning: ZFaulty.dll faulted: $shown" "$work/host.out" || fail "the host did not name the fault the box shows"
    ;;
demo_transcript)
    # The demo's transcripts in the pages are those of a run like the demo's: its jobs, headless
    # for 7 s, then the job file's listing. Only stdout: it is what the pages show.
    now=$(date +%H%M)
    if [ "$now" -ge 0729 ] && [ "$now" -le 0730 ]; then
        echo "the demo's job of 07:30 would run now"
        exit 77
    fi
    stage
    cp "$root/demo/jobs.json" "$work/"
    jobfile import jobs.json vintara.job || fail "jobfile import failed"
    if ! (cd "$work" && within $((7 + deadline)) "$wine_run" BrisvelHost.exe --headless --seconds 7) >"$work/host.out" 2>"$work/host.err"; then
        cat "$work/host.out" "$work/host.err"
        fail "the host did not end normally"
    fi
    listing >"$work/listing.out"
    for page in README.md docs/host-and-demo.md; do
        python3 "$root/cmake/Transcript.py" "$root/$page" demo-transcript.txt "$work/host.out" "$work/listing.out" ||
            fail "the transcript in $page is not what the programs print"
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
