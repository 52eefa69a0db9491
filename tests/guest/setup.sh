#!/bin/sh
# Makes sure the guest can be built: installs the emulator, busybox and cpio
# when they are missing, and unpacks Debian's kernel (never installed on this
# machine) into CACHE.  Safe to run again: what is there is kept.
#
#     setup.sh CACHE
# Prints the kernel's directory inside CACHE (boot/ and lib/modules/).
set -eu
cache=$1
mkdir -p "$cache"

say() { echo "guest setup: $*" >&2; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else say "run as root to install $*"; exit 1
    fi
}
updated=no
apt_update() {
    [ $updated = yes ] && return
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update >&2
    updated=yes
}

missing=""
command -v qemu-system-x86_64 >/dev/null 2>&1 || missing="$missing qemu-system-x86"
[ -x /bin/busybox ] || missing="$missing busybox-static"
command -v cpio >/dev/null 2>&1 || missing="$missing cpio"
if [ -n "$missing" ]; then
    say "installing$missing"
    apt_update
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >&2
fi
# A busybox built against shared libraries would not start in the guest.
if ldd /bin/busybox >/dev/null 2>&1; then
    say "/bin/busybox is not static: installing busybox-static"
    apt_update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends busybox-static >&2
fi

# The kernel the linux-image-amd64 package currently depends on.
image=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\).*/\1/p' | head -n 1)
if [ -z "$image" ]; then
    apt_update
    image=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\).*/\1/p' | head -n 1)
fi
[ -n "$image" ] || { say "cannot tell which kernel linux-image-amd64 names"; exit 1; }
dir=$cache/$image
if [ ! -f "$dir/.unpacked" ]; then
    say "fetching $image"
    rm -rf "$dir" "$cache/download"
    mkdir -p "$cache/download"
    (cd "$cache/download" && apt-get download "$image" >&2) || {
        apt_update
        (cd "$cache/download" && apt-get download "$image" >&2)
    }
    dpkg-deb -x "$cache/download/$image"_*.deb "$dir"
    rm -rf "$cache/download"
    touch "$dir/.unpacked"
fi
echo "$dir"
