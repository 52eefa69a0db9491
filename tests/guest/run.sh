#!/bin/sh
# The guest test: sets up what the guest needs (tests/guest/setup.sh), stages
# its root (busybox, the kernel's IPMI modules, both variants of the product
# with their loader and libraries, casemark, /init) and hands over to
# guest_runner, which adds the cases, boots the guest and compares.
#
#     run.sh WORKDIR GUEST_RUNNER BMCEXT CASEMARK VARNOLT VARNOLT32 [RUNNER OPTIONS...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1 runner=$2 bmcext=$3 casemark=$4 varnolt=$5 varnolt32=$6
shift 6

kernel_dir=$("$here/setup.sh" "$work/cache")
vmlinuz=$(ls "$kernel_dir"/boot/vmlinuz-* | head -n 1)
modules=$(ls -d "$kernel_dir"/lib/modules/* | head -n 1)

rm -rf "$work/root" "$work/bmc" "$work/run"
mkdir -p "$work/root/bin" "$work/root/lib/ipmi" "$work/run"
root=$work/root
cp /bin/busybox "$root/bin/busybox"
cp "$here/init" "$root/init"
chmod 755 "$root/init"
cp "$casemark" "$root/bin/casemark"
cp "$varnolt" "$root/bin/varnolt"
cp "$varnolt32" "$root/bin/varnolt32"

# Each binary finds its loader and libraries where ldd says they are.
for bin in "$varnolt" "$varnolt32"; do
    for lib in $(ldd "$bin" | grep -o '/[^ ]*'); do
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
done

# The driver's modules, each after those it depends on (the depends= field
# of its module information); compressed ones are unpacked.
: >"$root/lib/ipmi/order"
add_module() {
    grep -qx "$1" "$root/lib/ipmi/order" && return
    file=$(find "$modules" -name "$1.ko" -o -name "$1.ko.xz" -o -name "$1.ko.zst" | head -n 1)
    [ -n "$file" ] || { echo "guest: no module $1 in $modules" >&2; exit 1; }
    case $file in
        *.xz) xz -dc "$file" >"$root/lib/ipmi/$1.ko" ;;
        *.zst) zstd -dcq "$file" >"$root/lib/ipmi/$1.ko" ;;
        *) cp "$file" "$root/lib/ipmi/$1.ko" ;;
    esac
    for dep in $(grep -a -o 'depends=[a-z0-9_,-]*' "$root/lib/ipmi/$1.ko" | head -n 1 | cut -d= -f2 | tr ',' ' '); do
        add_module "$dep"
    done
    echo "$1" >>"$root/lib/ipmi/order"
}
for m in ipmi_msghandler ipmi_devintf ipmi_si; do add_module $m; done

exec "$runner" --work="$work/run" --root="$root" --kernel="$vmlinuz" --bmcext="$bmcext" \
    --list="$here/cases.list" --qemu="$(command -v qemu-system-x86_64)" --varnolt="$varnolt" --varnolt32="$varnolt32" "$@"
