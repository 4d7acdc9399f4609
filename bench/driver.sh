#!/usr/bin/env bash
# Memory, input demand and speed of whole runs of TestTAVIK on generated programs.
#   bench/driver.sh [BUILD_DIR]      (default build/release; needs /usr/bin/time and strace)
set -euo pipefail
build=${1:-build/release}
tool=$(realpath "$build/TestTAVIK")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# A program that fails at its second token, of about the given number of bytes.
failing() {
  python3 -c "
import sys
size = int(sys.argv[1]); unit = b'l 1 : entry n + = 1 goto l 2 ; from i = 0 do skip until i = 3\n'
with open(sys.argv[2], 'wb') as f:
    f.write(b'x y ')
    for _ in range(size // len(unit)): f.write(unit)
" "$1" "$2"
}

# /usr/bin/time's figure for one run (the run's own status does not matter here).
measure() {
  local format=$1
  shift
  /usr/bin/time -f "$format" -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}
peak_kb() { measure %M "$@"; }
seconds() { measure %e "$@"; }
# Bytes the run reads from its input file (the last argument).
bytes_read() {
  local input=${*: -1}
  strace -qq -e trace=openat,read -e signal=none -o "$work/trace" "$@" >/dev/null 2>&1 || true
  awk -v input="\"$input\"" -F'= ' '
    /^openat\(/ && index($0, input) { fd = $NF }
    fd != "" && $0 ~ "^read\\(" fd "," { sum += $NF }
    END { print sum + 0 }' "$work/trace"
}

echo "== verbose run, failing at the second token: peak memory of the whole token dump"
failing 1000000 "$work/small"
failing 200000000 "$work/large"
small=$(peak_kb "$tool" "$work/small")
large=$(peak_kb "$tool" "$work/large")
echo "1 MB: ${small} KiB   200 MB: ${large} KiB   difference: $(((large - small) / 1024)) MiB"

echo "== silent run, failing at the second token: input read and time"
failing 1000000 "$work/small"
failing 1000000000 "$work/huge"
rm -f "$work/large"
echo "1 MB: $(bytes_read "$tool" -s "$work/small") bytes read, $(seconds "$tool" -s "$work/small") s"
echo "1 GB: $(bytes_read "$tool" -s "$work/huge") bytes read, $(seconds "$tool" -s "$work/huge") s"
rm -f "$work/huge"

echo "== verbose run on one identifier of 100 MB"
python3 -c "open('$work/ident', 'w').write('x' * 100_000_000)"
echo "TestTAVIK: $(seconds "$tool" "$work/ident") s   cat: $(seconds cat "$work/ident") s"
