#!/usr/bin/env bash
# Start time and peak resident size of the real program with generated files of 5,000 and 50,000 tasks,
# each beside its floor from the same run: a bare Qt window listing as many titles (program_helper bare).
#   bench/program-figures.sh BUILD_DIR [RUNS]     (BUILD_DIR configured with the benchmarks, RelWithDebInfo)
# Runs under scripts/with-test-services.sh (a private X server with a window manager and a session bus).
# For each size and run, alternating the program and its floor:
#   fixture  --fixture FILE --report-ready: milliseconds from the start to "Pelmora ready", then VmHWM
#   data     a data folder saved through the store: VmHWM once the resident size stood still for a second
#   bare     the floor: VmHWM once "bare ready" was printed and the size stood still
# Prints one line per measurement and the medians, with the load average at the start of each run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/program-figures.sh BUILD_DIR [RUNS]}
runs=${2:-5}
build=$(cd "$build" && pwd)

if [ -z "${PELMORA_SERVICES_INNER:-}" ]; then
    exec bash scripts/with-test-services.sh bash "$0" "$build" "$runs"
fi

program="$build/bin/pelmora"
helper="$build/bench/program_helper"
[ -x "$helper" ] || helper=$(find "$build" -name program_helper -type f -perm -u+x | head -n1)
[ -x "$program" ] && [ -x "$helper" ] || { echo "build pelmora and program_helper in $build first" >&2; exit 2; }

work=$(mktemp -d /tmp/pelmora-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A fresh home for one start: its own XDG folders, log folder, time zone and language.
fresh_home() {
    local home="$work/home-$1"
    rm -rf "$home"
    mkdir -p "$home"/{data,config,state,cache}
    echo "$home"
}

now_ms() { date +%s%3N; }

hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Waits until the resident size of $1 has stood still for a second (30 s at most).
settle() {
    local pid=$1 last=-1 same=0
    for _ in $(seq 1 300); do
        local now
        now=$(rss_kb "$pid")
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
        [ "$same" -ge 10 ] && return 0
        last=$now
        sleep 0.1
    done
}

# Starts a command with a fresh home, waits for the line $2 on its output (or for the size to settle when
# $2 is empty), and prints "<ms to the line> <VmHWM kB>". Ends the process it started.
measure() {
    local name=$1 ready=$2
    shift 2
    local home out pid start line_ms=-1
    home=$(fresh_home "$name")
    out="$work/$name.out"
    : >"$out"
    start=$(now_ms)
    if [ -n "${DATA_FOLDER:-}" ]; then
        mkdir -p "$home/data"
        cp -a "$DATA_FOLDER" "$home/data/Marvolt"
    fi
    env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_CACHE_HOME="$home/cache" PELMORA_LOG_DIR="$home/state/logs" TZ=Europe/Berlin LANG=en_US.UTF-8 \
        "$@" >"$out" 2>"$work/$name.err" &
    pid=$!
    if [ -n "$ready" ]; then
        for _ in $(seq 1 1200); do
            if grep -q "$ready" "$out"; then
                line_ms=$(($(now_ms) - start))
                break
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.01
        done
    fi
    settle "$pid"
    local hwm
    hwm=$(hwm_kb "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$line_ms $hwm"
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else print a[int((NR + 1) / 2)] }'; }

for tasks in 5000 50000; do
    fixture="$work/tasks-$tasks.json"
    data="$work/data-$tasks"
    "$helper" fixture "$tasks" "$fixture"
    "$helper" data "$tasks" "$data"
    : >"$work/r-$tasks"
    for run in $(seq 1 "$runs"); do
        load=$(cut -d' ' -f1 /proc/loadavg)
        read -r ready_ms fixture_kb < <(measure "fixture-$tasks-$run" "Pelmora ready" "$program" --fixture "$fixture" --report-ready)
        read -r _ data_kb < <(DATA_FOLDER="$data" measure "data-$tasks-$run" "" "$program")
        read -r _ bare_kb < <(measure "bare-$tasks-$run" "bare ready" "$helper" bare "$tasks")
        printf '%s tasks run %s (load %s): ready %s ms, peak RSS fixture %s MB, data folder %s MB, bare window %s MB\n' \
            "$tasks" "$run" "$load" "$ready_ms" "$((fixture_kb / 1024))" "$((data_kb / 1024))" "$((bare_kb / 1024))"
        echo "$ready_ms $fixture_kb $data_kb $bare_kb" >>"$work/r-$tasks"
    done
    printf '%s tasks, medians of %s: ready %s ms; peak RSS fixture %s MB, data folder %s MB; floor (bare window) %s MB\n' \
        "$tasks" "$runs" \
        "$(cut -d' ' -f1 "$work/r-$tasks" | median)" \
        "$(cut -d' ' -f2 "$work/r-$tasks" | median | awk '{ printf "%.1f", $1 / 1024 }')" \
        "$(cut -d' ' -f3 "$work/r-$tasks" | median | awk '{ printf "%.1f", $1 / 1024 }')" \
        "$(cut -d' ' -f4 "$work/r-$tasks" | median | awk '{ printf "%.1f", $1 / 1024 }')"
done
