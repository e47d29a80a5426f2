#!/usr/bin/env bash
# Puts a ready-built Windows SDK into the cache when one that matches scripts/windows-sdk.sh waits in
# the shared folder, so that a new machine need not spend 40 minutes building Qt. The archive is
# named by the same key as the cache folder (the versions and the recipe's hash) and is taken only
# when its checksum holds; otherwise nothing happens and scripts/windows-sdk.sh builds from source.
#
#   bash scripts/windows-sdk-prebuilt.sh
#   BEXEL_WINDOWS_SDK_PREBUILT=DIR ...     where the archives are (default ../shared/windows-sdk)
#   BEXEL_WINDOWS_SDK_CACHE=DIR ...        cache root, as for scripts/windows-sdk.sh
set -euo pipefail
cd "$(dirname "$0")/.."

key="qt-6.4.2-qcoro-0.12.0-$(sha256sum scripts/windows-sdk.sh | cut -c1-12)"
root=${BEXEL_WINDOWS_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/bexel/windows-sdk}
shelf=${BEXEL_WINDOWS_SDK_PREBUILT:-$PWD/../shared/windows-sdk}
archive=$shelf/$key.tar.xz

[ -f "$root/$key/.complete" ] && exit 0
if [ ! -f "$archive" ] || [ ! -f "$shelf/SHA256SUMS" ]; then
    echo "Windows SDK: no ready-built $key in $shelf; it will be built from source" >&2
    exit 0
fi
if ! (cd "$shelf" && grep -F " $key.tar.xz" SHA256SUMS | sha256sum --check --strict --status); then
    echo "Windows SDK: $archive does not match its checksum; it will be built from source" >&2
    exit 0
fi

mkdir -p "$root"
staging=$(mktemp -d "$root/unpack-$key.XXXXXX")
trap 'rm -rf "$staging"' EXIT
tar -xJf "$archive" -C "$staging"
# The archive was packed from root's default cache; some of Qt's build files name that path.
packed_root=/root/.cache/bexel/windows-sdk
if [ "$(realpath -m "$root")" != "$packed_root" ]; then
    grep -rlIF "$packed_root/" "$staging/$key" | while IFS= read -r file; do
        sed -i "s|$packed_root/|$(realpath -m "$root")/|g" "$file"
    done
fi
# The .complete mark travels inside the archive; a folder without it would be rebuilt anyway.
[ -f "$staging/$key/.complete" ] || { echo "Windows SDK: $archive holds no complete SDK" >&2; exit 1; }
rm -rf "${root:?}/$key"
mv "$staging/$key" "$root/$key"
echo "Windows SDK: unpacked the ready-built $key from $shelf" >&2
