#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps run by a user who may not install and has no sudo: it says in one line
# what root is to run, and ends with status 1, before it tries anything.
set -euo pipefail
install_deps=$1
if [[ $EUID -ne 0 ]] || ! command -v setpriv >/dev/null; then
    echo "needs root and setpriv, to run as another user"
    exit 77
fi
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
chmod 755 "$bin"
# The tools the script uses, and a package database where nothing is installed; no sudo.
for tool in bash env grep cat; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
chmod 755 "$bin/dpkg-query"
status=0
output=$(setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$bin" HOME=/nonexistent "$bin/bash" "$install_deps" 2>&1) || status=$?
echo "$output"
[[ $status -eq 1 ]] || { echo "status $status, not 1"; exit 1; }
[[ $(printf '%s\n' "$output" | wc -l) -eq 1 ]] || { echo "more than one line"; exit 1; }
[[ $output == "install-deps: no sudo here; as root, run: apt-get update && apt-get install -y "* ]] ||
    { echo "not the line that says what root is to run"; exit 1; }
[[ $output == *qt6-base-dev* ]] || { echo "the missing packages are not named"; exit 1; }
