#!/usr/bin/env bash
# Installs every Debian package Pelmora needs to build, run and test.
# Idempotent: packages already present are skipped, and apt is not touched at all when nothing is missing.
set -euo pipefail

packages=(
    # compiler and build
    g++ cmake ninja-build ccache pkg-config
    # application framework, coroutines, storage, text, keyring
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-svg-dev libqt6svg6
    qcoro-qt6-dev libsqlite3-dev libicu-dev libsecret-1-dev tzdata
    # the global hot key (X key grabs) and the shortcut recorder (the X keymap)
    libxcb1-dev libxkbcommon-dev libxkbcommon-x11-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # services the test command starts itself; openssl makes the account service's test certificates,
    # setxkbmap (x11-xkb-utils) switches the test X server's layout
    openssl xvfb xauth xdotool x11-utils x11-xkb-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools fonts-dejavu-core
    # a real notification server for the notification tests; another program's window (xlogo) for the
    # tests that hand the keyboard between windows
    dunst x11-apps
    # installing and packaging: Debian's checks of the desktop entry and the AppStream metadata, dex to start
    # the installed desktop entry, dpkg-dev for the package's computed dependencies (dpkg-shlibdeps)
    desktop-file-utils appstream dex dpkg-dev
    # fuzzing (clang's libFuzzer)
    clang libclang-rt-14-dev
    # looking at screens: Chinese, Japanese and Thai fonts, screenshots
    fonts-noto-cjk fonts-thai-tlwg imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
