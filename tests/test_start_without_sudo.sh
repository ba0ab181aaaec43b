#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/start run by a user outside the dialout group on a machine without sudo: its note
# says what root is to run to add the user to the group, and names no sudo. The installing and
# the building it does first are stood in for, and the panel it starts at the end too.
set -euo pipefail
start=$1
# Root runs it as nobody; another user as themself, when outside the dialout group.
as_user=()
if [[ $EUID -eq 0 ]]; then
    command -v setpriv >/dev/null || { echo "needs setpriv, to run as another user"; exit 77; }
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    user=$(id -un 65534)
elif id -nG | grep -qw dialout; then
    echo "needs a user outside the dialout group"
    exit 77
else
    user=${USER:-$(id -un 2>/dev/null || true)}
fi
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
chmod 755 "$tree"
mkdir -p "$tree/scripts" "$tree/bin" "$tree/build/release/src/app"
cp "$start" "$tree/scripts/start"
for stand_in in scripts/install-deps bin/cmake build/release/src/app/stepper-panel; do
    printf '#!/bin/sh\nexit 0\n' >"$tree/$stand_in"
done
# The tools the script uses; no sudo among them.
for tool in bash env grep id dirname; do
    ln -s "$(command -v "$tool")" "$tree/bin/$tool"
done
chmod -R a+rX "$tree"
chmod 755 "$tree"/scripts/* "$tree/bin/cmake" "$tree/build/release/src/app/stepper-panel"
status=0
output=$("${as_user[@]}" env -i PATH="$tree/bin" HOME=/nonexistent USER="$user" "$tree/bin/bash" \
    "$tree/scripts/start" 2>&1) || status=$?
echo "$output"
[[ $status -eq 0 ]] || { echo "status $status, not 0"; exit 1; }
grep -qF "As root (su -), run: usermod -aG dialout $user, then log in again." <<<"$output" ||
    { echo "no line that says what root is to run"; exit 1; }
if grep -q sudo <<<"$output"; then
    echo "the note names sudo, which this machine has not got"
    exit 1
fi
