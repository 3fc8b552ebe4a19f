#!/usr/bin/env bash
# The manual page renders without a single groff warning, and it quotes every
# message that the command prints, word for word.
#   check_man_page.sh PAGE COMMAND_SOURCE
set -euo pipefail
page=$1
command_source=$2
SKIP=77  # ctest's SKIP_RETURN_CODE for this test

if ! command -v groff >/dev/null; then
    echo "skipped: groff is not installed (Debian package groff-base)"
    exit "$SKIP"
fi

if ! warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1); then
    printf '%s\n' "$warnings"
    echo "FAIL: groff could not render $page"
    exit 1
fi
if [[ -n $warnings ]]; then
    printf '%s\n' "$warnings"
    echo "FAIL: groff warns about $page"
    exit 1
fi

# The page as text without markup, with lines long enough that no message is broken.
text=$(groff -man -Tascii -P-cbou -rLL=200n "$page" 2>/dev/null | sed 's/^ *//')
mapfile -t messages < <(grep -oP 'constexpr char [A-Z_]+\[\] = "\K[^"]*(?=\\n";)' "$command_source")
if ((${#messages[@]} == 0)); then
    echo "FAIL: found no messages in $command_source"
    exit 1
fi
status=0
for message in "${messages[@]}"; do
    shown=${message//%s/filename}
    if ! grep -qxF -- "$shown" <<<"$text"; then
        echo "FAIL: the page does not show the message \"$shown\" on a line of its own"
        status=1
    fi
done
((status == 0)) && echo "ok: no warnings, ${#messages[@]} messages quoted"
exit "$status"
