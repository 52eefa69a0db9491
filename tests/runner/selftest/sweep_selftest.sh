#!/bin/sh
# The sweep against a stand-in tool that misbehaves on purpose: each fault
# must be reported, and the well-behaved cases must not be.
#   sh sweep_selftest.sh SWEEP SELFTEST_DIR
SWEEP=$1
DIR=$2
out=$("$SWEEP" --cases="$DIR" --varnolt="$DIR/fake_tool.sh" --varnolt32="$DIR/fake_tool.sh" \
      --gtest_filter='Sweep.faults/64' 2>&1)
status=$?
failures=0
if [ "$status" = 0 ]; then
    echo "FAIL the sweep passed a misbehaving tool"
    failures=$((failures + 1))
fi
for want in \
    '"writes into HOME" (64-bit), as written: succeeded and left files behind: created home/.history.' \
    '"writes into HOME" (64-bit), every reply short: succeeded and left files behind: created home/.history.' \
    '"writes into TMPDIR" (64-bit), as written: succeeded and left files behind: created tmp/scratch.' \
    '"leaves its output behind when it fails" (64-bit), as written: ended with status 11 and left files behind: created work/out.bin.' \
    '"changes its input file when it fails" (64-bit), as written: ended with status 11 and left files behind: changed work/in.txt.' \
    '"ends with a status of its own" (64-bit), as written: exit status 3 is not one of the tool'"'"'s own.' \
    '"leaves a stray file beside the one its command line names" (64-bit), as written: succeeded and left files behind: created work/out.bin.tmp.' \
    '11 failing runs'; do
    if ! printf '%s\n' "$out" | grep -qF -- "$want"; then
        echo "FAIL not reported: $want"
        failures=$((failures + 1))
    fi
done
for unwanted in '"writes the file its command line names"' '"clean"'; do
    if printf '%s\n' "$out" | grep -qF -- "$unwanted"; then
        echo "FAIL reported although sound: $unwanted"
        failures=$((failures + 1))
    fi
done
if [ "$failures" != 0 ]; then
    printf '%s\n' "$out"
fi
echo "$failures failures"
[ "$failures" -eq 0 ]
