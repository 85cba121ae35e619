#!/usr/bin/env bash
# The bytecode interpreter against Lua 5.4 on two of bench/lua's loops:
# local arithmetic and script calls, hand-assembled for the interpreter
# (bench/runner/script/vm_bench.cpp). Prints the median CPU seconds of
# ZQ_BENCH_RUNS runs of each side and their ratio.
#
# Usage: bench/compare_vm_lua.sh [build folder]     (default: build/release)
# The folder is configured RelWithDebInfo with ZQ_BENCH=ON when it has no
# benchmark yet, and bench_script is brought up to date.
#
# Environment: ZQ_BENCH_N_ARITH, ZQ_BENCH_N_CALL (iteration counts, read by
# both sides; defaults 1e7), ZQ_BENCH_RUNS (default 5), ZQ_BENCH_CPU (a
# processor to pin both sides to).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
runs="${ZQ_BENCH_RUNS:-5}"
command -v lua5.4 > /dev/null || { echo "lua5.4 is missing: apt-get install lua5.4" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BENCH=ON > /dev/null
fi
cmake --build "$build" --target bench_script > /dev/null
bench="$build/bench/bench_script"
pin=()
if [ -n "${ZQ_BENCH_CPU:-}" ]; then pin=(taskset -c "$ZQ_BENCH_CPU"); fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "error"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

vm_seconds() {
  "${pin[@]}" "$bench" --benchmark_filter="^$1/" --benchmark_repetitions="$runs" --benchmark_format=csv 2> /dev/null |
    awk -F, -v name="\"$1/" 'index($1, name) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ { if ($9 != "") exit 1; print $4 / 1000.0 }' |
    median
}

lua_seconds() {
  for _ in $(seq "$runs"); do
    ZQ_BENCH_LUA_RUNS=1 "${pin[@]}" lua5.4 "$root/bench/lua/$1" | awk '{ print $2 }'
  done | median
}

echo "lua5.4: $(lua5.4 -v 2>&1 | head -1)"
echo "median CPU seconds of $runs runs; VM/Lua > 1: the interpreter is slower"
printf "%-18s %10s %10s %10s %8s\n" workload count "VM s" "Lua5.4 s" "VM/Lua"
for entry in "VMLocalArithmetic|local_arith.lua|ZQ_BENCH_N_ARITH" "VMScriptCall|script_call.lua|ZQ_BENCH_N_CALL"; do
  IFS='|' read -r name file variable <<< "$entry"
  count="${!variable:-10000000}"
  vm="$(vm_seconds "$name")"
  lua="$(lua_seconds "$file")"
  printf "%-18s %10s %10s %10s %8s\n" "$name" "$count" "$vm" "$lua" "$(awk -v a="$vm" -v b="$lua" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')"
done
