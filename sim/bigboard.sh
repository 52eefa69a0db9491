#!/bin/sh
# Writes a board on standard output: the default server with a large SEL, SDR
# repository or FRU device in place of its own, for cases and benchmarks.
#   sh sim/bigboard.sh [--sel N] [--sdr N] [--fru BYTES] > big.board
# --sel N    N system event records (1 to 65535), IDs 0001h up, one every
#            30 seconds up to the default clock, four kinds in turn
# --sdr N    N full temperature sensor records (1 to 65534), IDs 0001h up,
#            named "Sensor 0001" ..., sensor numbers 80h-FFh in turn, each
#            reading 46 degrees C with the thresholds of CPU Temp
# --fru B    the image of fru.board padded with FFh to B bytes (256 to 65535)
# The fragments of default.board are copied in, without the records of a
# replaced area, so the board may be written anywhere.
set -eu

boards=$(cd "$(dirname "$0")/boards" && pwd)
sel=0 sdr=0 fru=0

usage() {
    echo "usage: sh bigboard.sh [--sel N] [--sdr N] [--fru BYTES]" >&2
    exit 2
}

number() {  # OPTION VALUE LOW HIGH
    case $2 in '' | *[!0-9]*) echo "bigboard.sh: $1 needs a number" >&2; exit 2 ;; esac
    if [ "$2" -lt "$3" ] || [ "$2" -gt "$4" ]; then
        echo "bigboard.sh: $1 takes $3 to $4" >&2
        exit 2
    fi
}

while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
        --sel) number --sel "$2" 1 65535; sel=$2 ;;
        --sdr) number --sdr "$2" 1 65534; sdr=$2 ;;
        --fru) number --fru "$2" 256 65535; fru=$2 ;;
        *) usage ;;
    esac
    shift 2
done

# Board files cannot remove a key, so the fragments are copied rather than
# included: a replaced area's records (wherever a fragment keeps one) stay out.
drop='^[ 	]*(#|$)'  # and the comments
[ "$sel" -gt 0 ] && drop="$drop|^sel\.rec\."
[ "$sdr" -gt 0 ] && drop="$drop|^sdr\.rec\."
[ "$fru" -gt 0 ] && drop="$drop|^fru\.0[ 	]*="
echo "# Written by bigboard.sh --sel $sel --sdr $sdr --fru $fru"
sed -n 's/^include[ 	]*//p' "$boards/default.board" | while read -r fragment; do
    echo "# ---- $fragment"
    grep -Ev "$drop" "$boards/$fragment" | sed "s|^include[ 	]*\([^/]\)|include $boards/\1|"
done

image=$(sed -n 's/^fru\.0[ 	]*=[ 	]*//p' "$boards/fru.board")
awk -v sel="$sel" -v sdr="$sdr" -v fru="$fru" -v image="$image" '
function le(v, n,   s, i) {
    s = ""
    for (i = 0; i < n; i++) {
        s = s sprintf("%s%02X", i ? " " : "", v % 256)
        v = int(v / 256)
    }
    return s
}
BEGIN {
    print "# ---- generated"
    for (c = 32; c < 127; c++) ord[sprintf("%c", c)] = c
    clock = 1798200000
    # Sensor type, number, event type and event data of four kinds of event.
    kind[0] = "01 01 01 59 5A 55"  # temperature: upper critical going high
    kind[1] = "04 43 01 52 00 05"  # fan: lower critical going low
    kind[2] = "02 30 01 50 B8 BA"  # voltage: lower non-critical going low
    kind[3] = "08 61 6F 03 FF FF"  # power supply: input lost
    for (i = 1; i <= sel; i++)
        printf "sel.rec.%05d = %s 02 %s 20 00 04 %s\n", i, le(i, 2), le(clock - (sel - i) * 30, 4), kind[i % 4]
    for (i = 1; i <= sdr; i++) {
        name = sprintf("Sensor %04d", i)
        text = ""
        for (j = 1; j <= length(name); j++) text = text sprintf(" %02X", ord[substr(name, j, 1)])
        printf "sdr.rec.%04X = %s 51 01 %02X 20 00 %02X 03 01 7F 68 01 01 95 0A 95 0A 3F 3F 00 01 00 00 01 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 %02X%s\n",
            i, le(i, 2), 43 + length(name), 128 + (i - 1) % 128, 192 + length(name), text
    }
    if (sdr > 0)
        for (n = 128; n < 256; n++)
            printf "sdr.reading.%02X = 2E C0 00 80\nsdr.thresh.%02X = 3F 0A 05 00 55 5F 64\n", n, n
    if (fru > 0) {
        have = split(image, bytes, " ")
        if (fru < have) {
            print "bigboard.sh: --fru is smaller than the image of fru.board" > "/dev/stderr"
            exit 2
        }
        line = image
        for (i = have; i < fru; i++) line = line " FF"
        print "fru.0 = " line
    }
}'
