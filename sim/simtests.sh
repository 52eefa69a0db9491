#!/bin/sh
# Launcher-level checks of the simulator: sh simtests.sh BMCSIM CHECKER BOARDS_DIR
# Each check runs the checker program under bmcsim with some options and
# compares its output and exit status.
BMCSIM=$1
CHECK=$2
BOARDS=$3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0
LIMIT=  # a command that runs the launcher, such as a time limit

# expect NAME WANT_STATUS WANT_STDOUT -- bmcsim options and checker words
expect() {
    name=$1 want_status=$2 want_out=$3
    shift 4
    out=$($LIMIT "$BMCSIM" "$@" 2>"$T/err")
    status=$?
    if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ]; then
        echo "FAIL $name: status $status (want $want_status), stdout:"
        echo "$out"
        echo "stderr:"
        cat "$T/err"
        failures=$((failures + 1))
    fi
}

# expect_err NAME WANT_STATUS WANT_STDERR -- ...
expect_err() {
    name=$1 want_status=$2 want_err=$3
    shift 4
    "$BMCSIM" "$@" >/dev/null 2>"$T/err"
    status=$?
    if [ "$status" != "$want_status" ] || [ "$(cat "$T/err")" != "$want_err" ]; then
        echo "FAIL $name: status $status (want $want_status), stderr:"
        cat "$T/err"
        failures=$((failures + 1))
    fi
}

DEVID="00 20 01 01 73 02 BF A2 5B 00 31 09 00 00 00 00"

expect "device id from the default board" 0 "$DEVID" -- -- "$CHECK" raw 06 01
expect "no device" 0 "/dev/ipmi0: ENOENT
/dev/ipmi/0: ENOENT
/dev/ipmidev/0: ENOENT
none" -- --no-device -- "$CHECK" open
expect "only the second path" 0 "/dev/ipmi0: ENOENT
opened /dev/ipmi/0" -- --only-path /dev/ipmi/0 -- "$CHECK" open

expect "reply override" 0 "00 01 02" -- --log "$T/log" --reply '06 01 => 00 01 02' -- "$CHECK" raw 06 01 AB
if [ "$(cat "$T/log")" != "06 01 AB ; id=0" ]; then
    echo "FAIL request log: $(cat "$T/log")"
    failures=$((failures + 1))
fi
expect "request log starts empty" 0 "opened /dev/ipmi0" -- --log "$T/log" -- "$CHECK" open
if [ -s "$T/log" ]; then
    echo "FAIL request log not emptied"
    failures=$((failures + 1))
fi

expect "request limit not reached" 0 "done 2" -- --max-requests 2 -- "$CHECK" repeat 2
expect_err "request limit exceeded" 97 "bmcsim: request limit exceeded" -- --max-requests 2 -- "$CHECK" repeat 3
expect "sleep limit not reached" 0 "1798200010" -- --max-sleep 10 -- "$CHECK" sleep 10
expect_err "sleep limit exceeded" 98 "bmcsim: sleep limit exceeded" -- --max-sleep 10 -- "$CHECK" sleep 11
expect "clock" 0 "1000 1000 1000 1000" -- --clock 1000 -- "$CHECK" time
expect "uid default is root" 0 "0 0" -- -- "$CHECK" uid
# Run by root that shows nothing; an unprivileged user must see root too.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
    nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
    if $nobody test -x "$BMCSIM" -a -r "$CHECK"; then
        out=$($nobody "$BMCSIM" -- "$CHECK" uid 2>&1)
        if [ "$out" != "0 0" ]; then
            echo "FAIL uid default for an unprivileged user: $out"
            failures=$((failures + 1))
        fi
    else
        echo "note: the build is not reachable for uid 65534; default uid checked as root only"
    fi
fi
expect "uid 0" 0 "0 0" -- --uid 0 -- "$CHECK" uid
expect "uid 4242" 0 "4242 4242" -- --uid=4242 -- "$CHECK" uid

expect "fail setevents" 1 "error: setevents: Input/output error" -- --fail setevents -- "$CHECK" raw 06 01
expect "fail setaddr" 1 "error: setaddr: Input/output error" -- --fail setaddr -- "$CHECK" raw 06 01
expect "fail send" 1 "error: send: Input/output error" -- --fail send -- "$CHECK" raw 06 01
expect "fail select" 1 "error: select: Cannot allocate memory" -- --fail select -- "$CHECK" raw 06 01
expect "fail recv" 1 "error: recv: Input/output error" -- --fail recv -- "$CHECK" raw 06 01
expect "mutate one reply" 0 "C3" -- --mutate 0:cc:C3 -- "$CHECK" raw 06 01
expect "mutate every reply" 0 "00 20 01 01 73 02 BF A2" -- --mutate-all half -- "$CHECK" raw 06 01
printf 'stale\n' >"$T/replies"
expect "reply log" 0 "done 3" -- --reply-log "$T/replies" --mutate 1:cc:C3 --mutate 2:long:2 -- "$CHECK" repeat 3
if [ "$(cat "$T/replies")" != "$DEVID
C3
00 0B 30" ]; then
    echo "FAIL reply log:"
    cat "$T/replies"
    failures=$((failures + 1))
fi
expect "mutate a later request only" 0 "$DEVID" -- --mutate 1:empty -- "$CHECK" raw 06 01

expect "set a text value" 0 "00 36 34 30 31 52 4F" -- --set 'guid="6401RO"' -- "$CHECK" raw 06 37
expect "set hex bytes" 0 "00 01" -- --set 'lockdown = 01' -- "$CHECK" raw 30 A0 35 00
expect "openbmc board" 0 "00 36 34 30 31 52 4F 4D 00 25 90 5A 3C 11 E6 B8 02" -- --board "$BOARDS/openbmc.board" -- "$CHECK" raw 06 37

expect "state out" 0 "00" -- --state-out "$T/state" -- "$CHECK" raw 06 02
if ! grep -qx "bmc.resets = 01" "$T/state" || ! grep -qx "lockdown = 00" "$T/state"; then
    echo "FAIL state out:"
    cat "$T/state"
    failures=$((failures + 1))
fi

mkdir "$T/b"
cp "$BOARDS"/*.board "$T/b/"
expect "persist a set" 0 "00" -- --board "$T/b/default.board" --persist -- "$CHECK" raw 30 A0 35 01 01
expect "persisted state read back" 0 "00 01" -- --board "$T/b/default.board" -- "$CHECK" raw 30 A0 35 00

# Cost: no request walks the log or the repository, so reading all of the
# largest boards takes a fraction of a second (a walk that copied and
# searched every record per request took minutes for the SEL).
sh "$BOARDS/../bigboard.sh" --sel 65535 --sdr 1000 --fru 4096 >"$T/big.board"
LIMIT="timeout 30"
expect "walk of 65535 SEL records" 0 "sel 65535 records, last FFFF, next FFFF" -- \
    --board "$T/big.board" --max-requests 70000 -- "$CHECK" walk sel
expect "walk of 1000 SDRs" 0 "sdr 1000 records, 59000 bytes" -- \
    --board "$T/big.board" --max-requests 10000 -- "$CHECK" walk sdr
expect "read of a 4096-byte FRU" 0 "fru 4096 bytes, sum 994899" -- --board "$T/big.board" -- "$CHECK" walk fru
LIMIT=
expect "walk of the default SEL" 0 "sel 15 records, last 000F, next FFFF" -- -- "$CHECK" walk sel

# The launcher's own errors: status 2, nothing run.
expect_err "unknown option" 2 "bmcsim: unknown option --frobnicate
(bmcsim --help lists the options)" -- --frobnicate -- "$CHECK" open
expect_err "bad reply rule" 2 "bmcsim: --reply '06 01 00': reply rule needs exactly one '=>'
(bmcsim --help lists the options)" -- --reply '06 01 00' -- "$CHECK" open
expect_err "missing board" 2 "bmcsim: $T/none.board: cannot open board file
(bmcsim --help lists the options)" -- --board "$T/none.board" -- "$CHECK" open
printf 'guid = 30 3G\n' >"$T/bad.board"
expect_err "bad board value" 2 "bmcsim: $T/bad.board:1: bad hex byte '3G'
(bmcsim --help lists the options)" -- --board "$T/bad.board" -- "$CHECK" open
expect_err "persist without board" 2 "bmcsim: --persist needs --board
(bmcsim --help lists the options)" -- --persist -- "$CHECK" open
expect_err "no program" 2 "bmcsim: no program to run (bmcsim [options] -- PROGRAM ARGS...)
(bmcsim --help lists the options)" -- --uid 0
expect_err "bad uid" 2 "bmcsim: --uid needs a number 0 to 4294967295
(bmcsim --help lists the options)" -- --uid -1 -- "$CHECK" uid
if ! "$BMCSIM" --help | grep -q "^usage: bmcsim"; then
    echo "FAIL --help"
    failures=$((failures + 1))
fi

# Status and environment pass through to the program.
expect "exit status passes through" 7 "" -- -- sh -c 'exit 7'
out=$(ASAN_OPTIONS=detect_leaks=1 "$BMCSIM" -- sh -c 'echo "$ASAN_OPTIONS"')
if [ "$out" != "detect_leaks=1:verify_asan_link_order=0" ]; then
    echo "FAIL ASAN_OPTIONS: $out"
    failures=$((failures + 1))
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
