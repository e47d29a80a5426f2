#!/usr/bin/env bash
# Whether each translation is complete: every text of the app's sources (app/) translated, none
# left unfinished, none that the sources no longer have. The .ts files are brought up to date with
# the sources in a scratch copy, as the update_translations target would, then read by lrelease.
# Usage: check_translations.sh LUPDATE LRELEASE SOURCE_DIR TS_FILE...
set -uo pipefail

lupdate=$1
lrelease=$2
source_dir=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for ts in "$@"; do
    name=$(basename "$ts")
    cp "$ts" "$work/$name"
    # Without -no-obsolete: a text gone from the sources stays, marked vanished, and is seen.
    if ! "$lupdate" -silent -source-language ru -locations none -I "$source_dir/app" \
        "$source_dir/app" -ts "$work/$name" >"$work/lupdate.log" 2>&1; then
        cat "$work/lupdate.log" >&2
        echo "FAIL: lupdate could not read the sources into $name" >&2
        failures=$((failures + 1))
        continue
    fi
    report=$("$lrelease" "$work/$name" -qm "$work/${name%.ts}.qm" 2>&1)
    # The entries that are not done, with their texts, for the one who adds them.
    open=$(awk '/<source>/ { source = $0 } /type="(unfinished|vanished|obsolete)"/ {
                    match($0, /type="[a-z]*"/); print "  " substr($0, RSTART, RLENGTH) ": " source }' \
        "$work/$name" | sed 's/<\/\?source>//g; s/  */ /g')
    if [[ -n $open ]]; then
        echo "FAIL: $name is not complete (update it: cmake --build build --target update_translations):" >&2
        echo "$open" >&2
        failures=$((failures + 1))
    elif ! grep -q '0 unfinished' <<<"$report"; then
        echo "FAIL: lrelease says of $name: $report" >&2
        failures=$((failures + 1))
    else
        echo "$name: $(grep -o 'Generated.*' <<<"$report")"
    fi
done

((failures == 0)) && echo "PASS"
exit $((failures > 0))
