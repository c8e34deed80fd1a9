#!/usr/bin/env bash
# Checks the application's include arrows from the sources alone (the build enforces the same through each
# folder's include path; this says it in one line per offence, without a compiler):
#   shell -> views (window, editing, tags, simplemode, quickadd, settings, account) -> state, ui -> platform -> Veltrum
# A view never includes another view, and state, ui and platform never include anything above them.
set -euo pipefail
cd "$(dirname "$0")/../Pelmora"

# folder: the application folders it may include besides itself.
declare -A allowed=(
    [platform]=""
    [ui]="platform"
    [state]="platform"
    [window]="state ui platform"
    [editing]="state ui platform"
    [tags]="state ui platform"
    [simplemode]="state ui platform"
    [quickadd]="state ui platform"
    [settings]="state ui platform"
    [account]="state ui platform"
)
folders="platform ui state window editing tags simplemode quickadd settings account shell"

status=0
for folder in "${!allowed[@]}"; do
    for target in $folders; do
        [[ $target == "$folder" ]] && continue
        [[ " ${allowed[$folder]} " == *" $target "* ]] && continue
        if hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$target/" "$folder" \
            --include='*.h' --include='*.cpp'); then
            while IFS= read -r hit; do
                echo "Pelmora/$hit: $folder may not include $target/" >&2
            done <<<"$hits"
            status=1
        fi
    done
done
if ((status == 0)); then
    echo "layers: every include follows the arrows"
fi
exit $status
