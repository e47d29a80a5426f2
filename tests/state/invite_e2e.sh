#!/usr/bin/env bash
# A friend joins from a link, on a private X display: the real bexel-relay with a self-signed
# certificate and no CA given anywhere, one bexel in no group. `bexel LINK` started as a second
# copy hands the link over and ends with 0 within 2 s; the running copy shows the settings screen
# filled from the link and stores nothing; a click on "Сохранить" joins; a click on the emblem
# reaches a `bexel-beat --invite LINK`. The same link once more changes nothing.
# Usage: invite_e2e.sh   (BEXEL_DIST names the dist folder; BEXEL_E2E_SHOTS keeps the pictures).
set -euo pipefail
DIST=${BEXEL_DIST:?BEXEL_DIST must name the dist folder}

# shellcheck source=e2e_session.sh
source "$(dirname "$0")/e2e_session.sh"
e2e_session_start xdpyinfo

session_start_xvfb

# The relay of a home server: self-signed, trusted by the pin its owner prints.
bash "$SESSION_ROOT/tests/support/make_cert.sh" "$WORK/certs" home "/CN=home.invalid" "IP:127.0.0.1"
"$DIST/bexel-relay" --listen 127.0.0.1:0 --metrics-listen 127.0.0.1:0 --cert "$WORK/certs/home.pem" \
    --key "$WORK/certs/home-key.pem" >"$WORK/relay.out" 2>"$WORK/relay.err" &
session_pids+=($!)
session_wait 10 grep -q '^listening on 127.0.0.1:' "$WORK/relay.out" || fail "the relay did not start"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/relay.out")
relay="wss://127.0.0.1:$port/v1/ws"
pin=$("$DIST/bexel-relay" --print-pin --cert "$WORK/certs/home.pem")
session_new_group
LINK="bexel://join?group=$GROUP&relay=$relay&pin=$(sed 's/+/%2B/g; s/=/%3D/g' <<<"$pin")"

# One copy in no group, on a relay where nothing listens; no CA.
CA_FILE=
ENDPOINT=wss://127.0.0.1:9/v1/ws
session_profile a "" 100 120
session_start_bexel a || fail "the first copy did not start"
session_wait 30 session_painted "$BEXEL_WIN" || fail "the first copy is not drawn"
prefs="$WORK/a/data/bexel/preferences.json"
cp "$prefs" "$WORK/prefs-before.json"

size_of() { xdotool getwindowgeometry "$1" | awk '/Geometry:/ { print $2 }'; }
sized() { [[ $(size_of "$1") == "$2" ]]; }

# The link, as the desktop passes a clicked one.
second_start() {
    local dir="$WORK/a" started=$SECONDS status=0
    XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \
        timeout 10 "$DIST/bexel" "$LINK" >"$WORK/second.out" 2>"$WORK/second.err" || status=$?
    ((status == 0)) || fail "the second copy ended with $status: $(cat "$WORK/second.err")"
    ((SECONDS - started <= 2)) || fail "the second copy took $((SECONDS - started)) s"
}
clicked_at=$(date +%s.%N)
second_start
session_wait 20 sized "$BEXEL_WIN" 540x710 || fail "the link did not open the settings screen"
read -r wx wy < <(session_window_origin "$BEXEL_WIN")
# The picture, once two shots in a row agree (the screen has painted).
settled() {
    import -silent -window root -crop "540x710+$wx+$wy" +repage "$WORK/invite-settings.png"
    [[ -f $WORK/previous.png ]] && (($(session_pixels_changed "$WORK/previous.png" "$WORK/invite-settings.png") == 0))
    local same=$?
    cp "$WORK/invite-settings.png" "$WORK/previous.png"
    return $same
}
session_wait 20 settled || fail "the settings screen did not settle"
cmp -s "$prefs" "$WORK/prefs-before.json" || fail "the link stored something by itself"

# "Сохранить" joins: the relay sees the copy in the group.
xdotool mousemove "$((wx + 457))" "$((wy + 680))" click 1
session_wait 30 sized "$BEXEL_WIN" 440x440 || fail "saving did not close the settings"
grep -q "\"bexel.p.group\": *\"$GROUP\"" "$prefs" || fail "the group was not stored: $(cat "$prefs")"
grep -qF "\"bexel.p.pin\": \"$pin\"" "$prefs" || fail "the pin was not stored: $(cat "$prefs")"

mkfifo "$WORK/member.in"
"$DIST/bexel-beat" --invite "$LINK" <"$WORK/member.in" >"$WORK/member.out" 2>"$WORK/member.err" &
session_pids+=($!)
exec {member_fd}>"$WORK/member.in"
session_wait 30 grep -q '"peers":1' "$WORK/member.out" || fail "the copy did not join: $(cat "$WORK/member.err")"
joined_at=$(date +%s.%N)
echo "from the link to joined (the click on \"Сохранить\" included): $(awk -v a="$clicked_at" -v b="$joined_at" 'BEGIN { printf "%.2f", b - a }') s"

session_wait 30 session_painted "$BEXEL_WIN" || fail "the copy is not drawn after saving"
session_click "$BEXEL_WIN" 220 302
session_wait 20 grep -q '"event":"beat"' "$WORK/member.out" || fail "the click did not reach the member"

# The same link again: the screen opens with what is stored; nothing changes.
cp "$prefs" "$WORK/prefs-joined.json"
second_start
session_wait 20 sized "$BEXEL_WIN" 540x710 || fail "the link did not open the settings screen again"
cmp -s "$prefs" "$WORK/prefs-joined.json" || fail "the same link changed the preferences"
grep '"event":"status"' "$WORK/member.out" | tail -n 1 | grep -q '"peers":1' ||
    fail "the copy left the group"

if [[ -n ${BEXEL_E2E_SHOTS:-} ]]; then mkdir -p "$BEXEL_E2E_SHOTS" && cp "$WORK"/invite-settings.png "$BEXEL_E2E_SHOTS"/; fi
exec {member_fd}>&-
echo "invite e2e: ok"
