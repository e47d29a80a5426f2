#!/usr/bin/env bash
# The Windows program under Wine on a private X desktop, with the user's language English and then
# Russian (Wine takes it from LANG): the settings screen, opened as a person does with a right
# click on the emblem (there is no tray here), shows that language, as the program reports what
# its widgets show (BEXEL_TEST_TEXTS), and so does Qt's own context menu of a text field.
# Usage: languages_e2e.sh ZIP [SCREENSHOT_DIR]
#   ZIP  Bexel-*-win64.zip, the portable program
set -euo pipefail
ZIP=$(realpath "${1:?usage: languages_e2e.sh ZIP [SCREENSHOT_DIR]}")
SHOTS=${2:-}

for tool in Xvfb openbox xcompmgr xdotool import unzip wine wineserver winepath; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh)" >&2; exit 1; }
done
WORK=$(mktemp -d)
# shellcheck source=../../tools/demo/session.sh
source "$(dirname "$0")/../../tools/demo/session.sh"

export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset LC_ALL LC_MESSAGES LANGUAGE
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    session_cleanup
    rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

declare -A expected
expected[en]='subtitle=A little sign: I’m here
heading=Close, even when apart
fieldLabel=Group GUID
createGroup=Create group
switchTitle=Start when I sign in
quitButton=Quit
saveButton=Save'
expected[ru]='subtitle=Маленький знак: я рядом
heading=Ближе, даже на расстоянии
fieldLabel=GUID группы
createGroup=Создать группу
switchTitle=Запускать при входе в систему
quitButton=Выйти
saveButton=Сохранить'

# Qt's own text: the paste item of a text field's context menu (the shortcut after it aside).
declare -A paste=([en]='&Paste' [ru]='В&ставить')

session_start_xvfb
timeout 300 wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot failed"; exit 1; }
timeout 60 wineserver -w || true
unzip -q "$ZIP" -d "$WORK/app"
program=$(find "$WORK/app" -name bexel.exe | head -n 1)
local_appdata=$(winepath -u "$(timeout 60 wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")

geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w "x" h }'; }
sized() { [[ $(geometry "$1") == "$2" ]]; }
reported() { grep -qxF "bexel: text $2" "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
pixel() { convert "$1" +repage -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6; }
emblem_drawn() {
    session_shot "$1" "$WORK/emblem.png"
    [[ $(pixel "$WORK/emblem.png" 220 302) != "$(pixel "$WORK/emblem.png" 30 40)" ]]
}
# Shoots the area WxH+X+Y of the screen into FILE until two shots in a row are alike.
shoot_still() {
    import -silent -window root -crop "$2" +repage "$1.next.png"
    if [[ -f "$1" ]] && [[ $(compare -metric AE "$1" "$1.next.png" null: 2>&1) == 0 ]]; then
        rm -f "$1.next.png"
        return 0
    fi
    mv "$1.next.png" "$1"
    return 1
}

pid=
for language in en ru; do
    # A copy that a failed check left running would keep the next one out (single instance).
    if [[ -n $pid ]] && ! ended "$pid"; then
        timeout 30 wineserver -k >/dev/null 2>&1 || true
        wait "$pid" 2>/dev/null || true
    fi
    [[ $language == en ]] && locale=en_US.UTF-8 || locale=ru_RU.UTF-8
    texts="$WORK/texts-$language.log"
    mkdir -p "$local_appdata/bexel"
    echo '{"bexel.p.endpoint": "wss://127.0.0.1:9/v1/ws", "bexel.p.group": "", "bexel.p.x": 200, "bexel.p.y": 50}' \
        >"$local_appdata/bexel/preferences.json"
    LANG=$locale BEXEL_TEST_TEXTS=$(winepath -w "$texts") wine "$program" >"$WORK/bexel-$language.out" \
        2>"$WORK/bexel-$language.wine" &
    pid=$!
    session_pids+=("$pid")
    win=$(timeout 120 xdotool search --sync --onlyvisible --name '^bexel$' | head -n 1) ||
        { fail "$language: bexel.exe showed no window"; continue; }
    session_wait 30 sized "$win" 440x440 || { fail "$language: no emblem window"; continue; }
    read -r wx wy < <(session_window_origin "$win")
    # The emblem takes clicks once it is drawn: its centre no longer the desktop beside it.
    session_wait 30 emblem_drawn "$win" || { fail "$language: the emblem is not drawn"; continue; }
    xdotool mousemove "$((wx + 220))" "$((wy + 302))" sleep 0.3 click 3
    session_wait 30 sized "$win" 540x710 || { fail "$language: a right click did not open settings"; continue; }
    session_wait 30 grep -q '^bexel: text saveButton=' "$texts" ||
        { fail "$language: the settings screen reported no texts: $(head -c 2000 "$texts")"; continue; }
    while IFS= read -r line; do
        reported "$texts" "$line" ||
            fail "$language: expected \"$line\", saw: $(grep "^bexel: text ${line%%=*}=" "$texts" | sort -u | tr '\n' '|')"
    done <<<"${expected[$language]}"
    if [[ -n $SHOTS ]]; then
        read -r wx wy < <(session_window_origin "$win")
        rm -f "$WORK/settings.png"
        session_wait 30 shoot_still "$WORK/settings.png" "540x710+$wx+$wy" &&
            cp "$WORK/settings.png" "$SHOTS/windows-settings-$language.png"
    fi
    # Qt's own texts: the group field's context menu (its place in Wine's fonts), its paste item.
    read -r wx wy < <(session_window_origin "$win")
    xdotool mousemove "$((wx + 260))" "$((wy + 251))" sleep 0.3 click 3
    session_wait 30 grep -q "^bexel: text action=${paste[$language]}"$'\t' "$texts" ||
        fail "$language: the group field's context menu says $(grep '^bexel: text action=' "$texts" | tr '\n' '|')"
    xdotool key Escape
    xdotool mousemove "$((wx + 50))" "$((wy + 680))" sleep 0.3 click 1  # "Quit" / "Выйти"
    session_wait 60 ended "$pid" || fail "$language: quitting from the settings screen did not end the program"
    timeout 60 wineserver -w || true
done

((failures == 0)) && echo "PASS"
exit $((failures > 0))
