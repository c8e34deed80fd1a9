#!/usr/bin/env bash
# Runs a command with private test services: an Xvfb display with openbox, a D-Bus session bus and an
# unlocked keyring daemon on that bus. Everything started here is stopped when the command ends.
set -euo pipefail

if [ -z "${PELMORA_SERVICES_INNER:-}" ]; then
    export PELMORA_SERVICES_INNER=1
    exec dbus-run-session -- bash "$0" "$@"
fi

runtime=$(mktemp -d /tmp/pelmora-services-XXXXXX)
chmod 700 "$runtime"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT

# A free display number: the first with no lock file.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display}" ] && break
    sleep 0.05
done
export DISPLAY=":${display}"

openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
pids+=($!)
# Windows shown before the window manager runs are never activated: wait until it has announced itself.
for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
done

# The keyring keeps its files below a private home so the user's own keyring is never touched.
export XDG_DATA_HOME="$runtime/data" XDG_RUNTIME_DIR="$runtime"
mkdir -p "$XDG_DATA_HOME"
if command -v gnome-keyring-daemon >/dev/null; then
    # The password only unlocks this throwaway keyring. It must not be empty: with an empty one the daemon
    # creates no login collection, so there is no default collection to store into.
    eval "$(printf 'pelmora-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export GNOME_KEYRING_CONTROL
fi
unset XDG_DATA_HOME

"$@"
