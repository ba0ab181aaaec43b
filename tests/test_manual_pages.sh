#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built manual pages read cleanly whatever the locale: man renders them without a warning
# (a character the output device has not got is one) with no locale at all, which is groff's
# ASCII device, and under C.UTF-8 and a Russian locale, its UTF-8 device.
#
#   test_manual_pages.sh PAGE...
set -uo pipefail
failed=0
for page in "$@"; do
    for locale in "" C.UTF-8 ru_RU.UTF-8; do
        warnings=$(LANG=$locale LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        if [[ -n $warnings ]]; then
            echo "FAIL: $(basename "$page") with LANG='$locale':"
            sed 's/^/      /' <<<"$warnings" | head -n 10
            failed=1
        else
            echo "PASS: $(basename "$page") with LANG='$locale'"
        fi
    done
done
exit $failed
