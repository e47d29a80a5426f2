#!/usr/bin/env bash
# Packages the built tree with its CPack configuration into DIR (bexel.deb, bexel-relay.deb) and
# unpacks both into DIR/root, as dpkg would lay them out, for the checks that follow.
# Usage: make_packages.sh CPACK_CONFIG DIR
set -euo pipefail
config=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/root"
timeout 600 cpack --config "$config" -B "$dir/cpack" >"$dir/cpack.log" 2>&1 || {
    cat "$dir/cpack.log" >&2
    exit 1
}
for package in bexel bexel-relay; do
    debs=("$dir"/cpack/"${package}"_*.deb)
    [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || {
        echo "FAIL: no single ${package}_*.deb in $dir/cpack" >&2
        exit 1
    }
    ln -s "${debs[0]}" "$dir/$package.deb"
    dpkg-deb -x "${debs[0]}" "$dir/root"
    echo "$(basename "${debs[0]}"): $(du -k "${debs[0]}" | cut -f1) KiB"
done
