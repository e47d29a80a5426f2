#!/usr/bin/env bash
# Checks of the two Debian packages that make_packages.sh made and unpacked into DIR, each as the
# platform's own tool makes it. Usage: package_checks.sh CHECK DIR, with CHECK one of
#   layout     which package ships what, the bin/bexel link, dependencies, conffiles, and
#              maintainer scripts that enable and start nothing
#   lintian    no errors (warnings are shown)
#   desktop    desktop-file-validate and appstreamcli on the desktop entry and metainfo, and
#              xdg-mime's handler of bexel:// links
#   unit       systemd-analyze verify, and security with an exposure no worse than today's
#   man        a page per program that man renders without warnings, with an entry for every
#              option of its --help
#   settings   the relay's settings file has a commented line for every flag of its --help
set -uo pipefail
check=$1
dir=$2
root=$dir/root
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The options a program's --help lists: --name for each line that starts with one.
help_options() { "$1" --help | grep -oE '^ +(-[a-z], )?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+'; }

layout() {
    local -A ships=(
        [bexel]="usr/bin/bexel usr/lib/bexel/bexel usr/lib/bexel/data/app.so
            usr/lib/bexel/data/assets/tray.ico usr/bin/bexel-render
            usr/share/applications/net.tarvic.Bexel.desktop
            usr/share/metainfo/net.tarvic.Bexel.metainfo.xml
            usr/share/icons/hicolor/16x16/apps/net.tarvic.Bexel.png
            usr/share/icons/hicolor/48x48/apps/net.tarvic.Bexel.png
            usr/share/icons/hicolor/512x512/apps/net.tarvic.Bexel.png
            usr/share/man/man1/bexel.1.gz usr/share/man/man1/bexel-render.1.gz
            usr/share/doc/bexel/copyright usr/share/doc/bexel/changelog.gz"
        [bexel-relay]="usr/bin/bexel-relay usr/bin/bexel-beat
            usr/lib/systemd/system/bexel-relay.service etc/default/bexel-relay
            usr/share/man/man1/bexel-relay.1.gz usr/share/man/man1/bexel-beat.1.gz
            usr/share/doc/bexel-relay/copyright usr/share/doc/bexel-relay/changelog.gz
            usr/share/doc/bexel-relay/deploy.md"
    )
    local package file
    for package in bexel bexel-relay; do
        local listing
        listing=$(dpkg-deb -c "$dir/$package.deb" | awk '{print $6}')
        for file in ${ships[$package]}; do
            grep -qxF "./$file" <<<"$listing" || fail "$package does not ship /$file"
        done
    done

    # A relative link: the installation works under any prefix and from an unpacked tree.
    [[ $(readlink "$root/usr/bin/bexel") == ../lib/bexel/bexel ]] ||
        fail "usr/bin/bexel links to '$(readlink "$root/usr/bin/bexel")', not ../lib/bexel/bexel"

    # Library dependencies come from dpkg-shlibdeps; adduser is for the relay's postinst. The app
    # speaks WebSocket itself, over Qt Network.
    local -A needs=([bexel]="libc6 libqt6widgets6 libqt6network6"
                    [bexel-relay]="adduser libc6 libssl3")
    local depends need
    for package in bexel bexel-relay; do
        depends=$(dpkg-deb -f "$dir/$package.deb" Depends)
        for need in ${needs[$package]}; do
            grep -qE "(^|, )$need( |,|$)" <<<"$depends" ||
                fail "$package does not depend on $need: $depends"
        done
    done
    depends=$(dpkg-deb -f "$dir/bexel.deb" Depends)
    ! grep -q websockets <<<"$depends" || fail "bexel depends on a WebSocket library: $depends"

    local control=$dir/control
    rm -rf "$control"
    dpkg-deb -e "$dir/bexel-relay.deb" "$control"
    grep -qx /etc/default/bexel-relay "$control/conffiles" ||
        fail "/etc/default/bexel-relay is not a conffile"
    local script turns_on='(deb-systemd-helper|systemctl)[^#]* (enable|reenable)'
    turns_on+='|(deb-systemd-invoke|systemctl)[^#]* (start|restart|reload-or-restart)\b'
    for script in postinst prerm postrm; do
        [[ -x $control/$script ]] || { fail "bexel-relay has no executable $script"; continue; }
        sh -n "$control/$script" || fail "$script is not valid sh"
        # Without the operator's certificate the relay cannot serve: nothing may turn it on.
        if grep -v '^ *#' "$control/$script" | grep -nE "$turns_on"; then
            fail "$script enables or starts the service"
        fi
    done
}

run_lintian() {
    lintian --fail-on error --tag-display-limit 0 "$dir/bexel.deb" "$dir/bexel-relay.deb" ||
        fail "lintian reports errors"
}

desktop() {
    desktop-file-validate "$root/usr/share/applications/net.tarvic.Bexel.desktop" ||
        fail "desktop-file-validate"
    local metainfo=$root/usr/share/metainfo/net.tarvic.Bexel.metainfo.xml
    appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
    # The metainfo, the desktop entry it launches and the icon it names, as installed.
    appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
    # bexel:// links open the program: the desktop database, made as the package's trigger has it
    # made, names the entry for the scheme, and nothing of this machine's own takes part.
    local share=$dir/xdg handler
    rm -rf "$share"
    mkdir -p "$share/data" "$share/home" "$share/config"
    cp -a "$root/usr/share/applications" "$share/data/"
    update-desktop-database "$share/data/applications" || fail "update-desktop-database"
    handler=$(env -i PATH="$PATH" HOME="$share/home" XDG_DATA_HOME="$share/home" \
        XDG_DATA_DIRS="$share/data" XDG_CONFIG_HOME="$share/config" XDG_CONFIG_DIRS="$share/config" \
        xdg-mime query default x-scheme-handler/bexel)
    [[ $handler == net.tarvic.Bexel.desktop ]] ||
        fail "xdg-mime names \"$handler\" for x-scheme-handler/bexel"
}

unit() {
    local service=/usr/lib/systemd/system/bexel-relay.service system=$dir/system
    # verify loads the unit as a system with the package installed would: the package's files,
    # the system's own units (the targets it is ordered after) and kill (ExecReload).
    rm -rf "$system"
    mkdir -p "$system/usr/bin" "$system/usr/lib/systemd"
    cp -a "$root/." "$system/"
    cp -a /usr/lib/systemd/system/. "$system/usr/lib/systemd/system/"
    cp /usr/bin/kill "$system/usr/bin/"
    # Manual pages are checked on their own (the host's man database has none of ours).
    systemd-analyze verify --man=false --root="$system" "$service" || fail "systemd-analyze verify"
    # 1.4 ("OK") today; any loosened setting raises it and fails here.
    systemd-analyze security --offline=true --root="$system" --threshold=14 "$service" ||
        fail "systemd-analyze security: exposure above 1.4"
}

man_pages() {
    local program name page rendered option
    for program in "$root"/usr/bin/*; do
        name=$(basename "$program")
        page=$root/usr/share/man/man1/$name.1.gz
        [[ -f $page ]] || { fail "no manual page for $name"; continue; }
        rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$dir/man.err") ||
            fail "man $name failed"
        [[ ! -s $dir/man.err ]] || fail "man $name warns: $(cat "$dir/man.err")"
        grep -q "^NAME" <<<"$rendered" || fail "man $name rendered no NAME section"
        [[ $name == bexel ]] && continue  # no options of its own, so no --help
        # Each option heads an entry of its own, as in --help.
        while read -r option; do
            grep -qE -- "^ +(-[a-z], )?$option( |$)" <<<"$rendered" ||
                fail "man $name has no entry for $option"
        done < <(help_options "$program")
    done
}

settings() {
    local file=$root/etc/default/bexel-relay flags=() flag variable
    mapfile -t flags < <("$root/usr/bin/bexel-relay" --help |
        sed -nE 's/^ +--([a-z0-9-]+).*\[(BEXEL_RELAY_[A-Z0-9_]+)\]$/\1 \2/p')
    ((${#flags[@]} > 0)) || fail "no flags found in bexel-relay --help"
    for flag in "${flags[@]}"; do
        read -r flag variable <<<"$flag"
        grep -qE "^#?$variable=" "$file" || fail "$file has no line for --$flag ($variable)"
        grep -qE "^# --$flag( |:)" "$file" || fail "$file has no comment on --$flag"
    done
    # And nothing the relay would not read.
    for variable in $(grep -oE '^#?BEXEL_RELAY_[A-Z0-9_]+=' "$file" | tr -d '#='); do
        printf '%s\n' "${flags[@]}" | grep -q " $variable$" ||
            fail "$file sets $variable, which is no flag"
    done
}

case $check in
    layout) layout ;;
    lintian) run_lintian ;;
    desktop) desktop ;;
    unit) unit ;;
    man) man_pages ;;
    settings) settings ;;
    *) echo "usage: package_checks.sh layout|lintian|desktop|unit|man|settings DIR" >&2; exit 2 ;;
esac
((failures == 0))
