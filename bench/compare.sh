#!/usr/bin/env bash
# Whole runs against comparison programs: each row runs this project's program and every
# comparison program on the same generated input, alternating, and prints the medians of time and
# peak memory (/usr/bin/time -f %M), the ratios and the row's goal against the fastest of them.
#   bench/compare.sh [BUILD_DIR [PROGRAM...]]
# BUILD_DIR (default build/release) holds TestTAVIK, bench/run_entry and bench/gen_program. Each
# PROGRAM takes the command line PROGRAM [--tokens | --dump-tokens] ENTRY FILE and writes what
# run_entry writes. RUNS (default 5) is the number of timed runs of each program in each row.
# Before the timed runs, each row checks that every program writes the same output.
set -euo pipefail
build=$(realpath "${1:-build/release}")
shift || true
peers=("$@")
runs=${RUNS:-5}
tool=$build/TestTAVIK
entry=$build/bench/run_entry
gen=$build/bench/gen_program
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# ---- Inputs --------------------------------------------------------------------------------

make_inputs() {
  "$gen" ik 17000000 3 >"$work/ik"
  "$gen" tav 14000000 3 >"$work/tav"
  { printf 'x y\n' && "$gen" ik $(((17 << 20) - 4)) 5; } >"$work/failing"
  head -c $((100 << 20)) /dev/zero | tr '\0' x >"$work/ident"
  "$gen" ik 62000000 7 >"$work/lex"
}

# ---- Measuring -----------------------------------------------------------------------------

# "MILLISECONDS KIB" of one run with its output thrown away (its status does not matter here).
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(tail -n 1 "$work/time")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# "met" or "NOT met" for a figure against a bound.
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT met") }'; }
mib() { echo $(($1 / 1024)); }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }'; }

# The part of the project's output that the comparison programs write: the driver surrounds it
# with its reports, they write it alone.
shared_output() {
  case $1 in
  dump) sed -n '/^Tokens:$/{n;p;q}' ;;
  success) sed -n '/^\[Abstract Syntax\]$/{n;n;p;q}' ;;
  *) cat ;;
  esac
}

# Checks that every comparison program writes the project's output for the row (see own and
# other below).
check_outputs() {
  local part=$1 input=$2
  "${own[@]}" "$input" 2>/dev/null | shared_output "$part" >"$work/expected" || true
  local peer
  for peer in "${peers[@]}"; do
    "$peer" "${other[@]}" "$input" >"$work/got" 2>/dev/null || true
    cmp -s "$work/expected" "$work/got" || echo "  OUTPUT DIFFERS: $(basename "$peer")"
  done
}

# ---- Rows ----------------------------------------------------------------------------------

# A row's command lines: `own`, the project's, and `other`, the arguments of each comparison
# program (its path goes before them); the input goes last.
own=()
other=()
# Per program, 0 being the project: its name, median milliseconds and median peak KiB; and the
# comparison program of least median time (0 when there is none).
names=()
ms=()
kib=()
fastest=0
summary=()

# Runs every program `runs` times, alternating, and sets names, ms, kib and fastest.
time_programs() {
  local input=$1 i r
  for ((r = 0; r < runs; ++r)); do
    timed "${own[@]}" "$input" >>"$work/runs.0"
    for i in "${!peers[@]}"; do
      timed "${peers[i]}" "${other[@]}" "$input" >>"$work/runs.$((i + 1))"
    done
  done
  names=("this project")
  fastest=0
  for ((i = 0; i <= ${#peers[@]}; ++i)); do
    [ "$i" -eq 0 ] || names[i]=$(basename "${peers[i - 1]}")
    ms[i]=$(cut -d' ' -f1 "$work/runs.$i" | median)
    kib[i]=$(cut -d' ' -f2 "$work/runs.$i" | median)
    rm -f "$work/runs.$i"
    if [ "$i" -gt 0 ] && { [ "$fastest" -eq 0 ] || [ "${ms[i]}" -lt "${ms[fastest]}" ]; }; then
      fastest=$i
    fi
  done
}

print_programs() {
  local i line
  for i in "${!names[@]}"; do
    line=$(printf '  %-14s %8s s %6s MiB' "${names[i]}" "$(seconds "${ms[i]}")" "$(mib "${kib[i]}")")
    [ "$i" -eq 0 ] || line+="   this project / ${names[i]}: $(ratio "${ms[0]}" "${ms[i]}")"
    echo "$line"
  done
}

# The project's time against the fastest comparison program and the goal; nothing without one.
time_figure() {
  local goal=$1 per
  [ "$fastest" -gt 0 ] || return 0
  per=$(ratio "${ms[0]}" "${ms[fastest]}")
  echo "time ratio $per to ${names[fastest]} (goal <= $goal: $(verdict "$per" "$goal"))"
}

# The project's peak memory against the goal (see row); nothing for "-".
memory_figure() {
  local goal=$1 input=$2 peak=$((kib[0] * 1024)) per tokens
  case $goal in
  peer)
    [ "$fastest" -gt 0 ] || return 0
    per=$(ratio "${kib[0]}" "${kib[fastest]}")
    echo "memory ratio $per to ${names[fastest]} (goal <= 1: $(verdict "$per" 1))"
    ;;
  file2)
    per=$(ratio "$peak" "$(stat -c %s "$input")")
    echo "peak ${per}x the file (goal <= 2: $(verdict "$per" 2))"
    ;;
  token24)
    tokens=$("$entry" --tokens "$input" 2>/dev/null || true)
    per=$(ratio "$peak" "$tokens")
    echo "$per bytes per token of $tokens (goal <= 24: $(verdict "$per" 24))"
    ;;
  esac
}

# row TITLE PART INPUT TIME_GOAL MEMORY_GOAL OWN_COMMAND... -- OTHER_ARGUMENTS...
# PART: what the programs' outputs share (see shared_output). TIME_GOAL: the bound of the ratio to
# the fastest comparison program. MEMORY_GOAL: "peer" (at most that program's peak), "file2" (at
# most twice the input's size), "token24" (at most 24 bytes per token of the input), or "-".
row() {
  local title=$1 part=$2 input=$3 time_goal=$4 memory_goal=$5
  shift 5
  own=()
  while [ "$1" != -- ]; do own+=("$1") && shift; done
  shift
  other=("$@")
  echo "== $title ($(($(stat -c %s "$input") / 1000000)) MB)"
  [ ${#peers[@]} -eq 0 ] || check_outputs "$part" "$input"
  time_programs "$input"
  print_programs
  local figures
  figures=$(time_figure "$time_goal" && memory_figure "$memory_goal" "$input")
  figures=${figures//$'\n'/, }
  [ -z "$figures" ] || echo "  $figures"
  summary+=("$(printf '%-52s %8s s %6s MiB%s' "$title" "$(seconds "${ms[0]}")" \
    "$(mib "${kib[0]}")" "${figures:+   $figures}")")
}

echo "Generating the inputs..."
make_inputs
echo "$runs timed runs of each program per row, alternating; medians; load average $(cut -d' ' -f1-3 /proc/loadavg)"
row "Ik program: read, lex, pIk, show form" whole "$work/ik" 0.6 peer \
  "$entry" pIk -- pIk
row "TAV program: read, lex, pTAV, show form" whole "$work/tav" 0.6 peer \
  "$entry" pTAV -- pTAV
row "token dump, failing at the second token (TestTAVIK)" dump "$work/failing" 0.4 - \
  "$tool" -- --dump-tokens
row "one identifier, verbose success (TestTAVIK)" success "$work/ident" 0.6 file2 \
  "$tool" -- pVar
row "lexing, counting, cells let go" whole "$work/lex" 1.0 - \
  "$entry" --tokens -- --tokens
row "lexing, counting, the list held whole" whole "$work/lex" 2.0 token24 \
  "$entry" --tokens-held -- --tokens

echo
echo "== summary: this project's time and peak, and its ratios to the fastest comparison program"
printf '%s\n' "${summary[@]}"
