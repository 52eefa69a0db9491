#!/bin/sh
# Stands in for the tool in the sweep's own check (see faults.case).
case "$1" in
home) echo x >"$HOME/.history" ;;
tmp) : >"$TMPDIR/scratch" ;;
fail-leaves) echo partial >"$2"; exit 11 ;;
fail-changes) echo after >in.txt; exit 11 ;;
writes) echo whole >"$2" ;;
stray) echo whole >"$2"; : >"$2.tmp" ;;
status) exit "$2" ;;
esac
exit 0
