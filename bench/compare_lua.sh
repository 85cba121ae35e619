#!/usr/bin/env bash
# The scripting layer against Lua 5.4 and LuaJIT on seven workloads (string
# building in two forms, see below): runs bench_script (C++ game code written with script_api.h) and
# bench/lua/*.lua under both interpreters, and prints the CPU seconds of one
# run of each workload (best of three) with the ratios. For the member,
# locals and two call workloads it also prints the same loop in plain C++ (no
# kinds to dispatch on, no reference counts; the member read and written
# through memory every iteration; the calls in the script and built-in
# shapes into functions the compiler cannot see): what the machine takes
# without the layer.
#
# Usage: bench/compare_lua.sh [build folder]     (default: build/release)
# The folder is configured RelWithDebInfo with ZQ_BENCH=ON when it has no
# benchmark yet, and bench_script is brought up to date.
#
# Environment:
#   ZQ_BENCH_N_MEMBER, _ARITH, _CALL, _ARRAY, _STRING, _BUILTIN
#                      iteration counts, read by both sides (defaults: 1e7,
#                      1e7, 1e7, 1e6, 1e5, 1e7)
#   ZQ_BENCH_TIMEOUT   seconds one workload may take on one side (default
#                      180); a side that runs out is shown as "timeout"
#   ZQ_BENCH_CPU       a processor number: every side runs pinned to it
#                      (taskset). On a shared or virtual machine processors
#                      can differ in speed by 2x from one moment to the next;
#                      pinning puts the three sides on the same one.
#   ZQ_BENCH_KEEP_HEAP=1
#                      runs all three sides with glibc's malloc keeping freed
#                      memory (no trimming, no mmap for large blocks). The
#                      string workload is otherwise dominated, on every side,
#                      by page faults on the fresh memory each long string gets.
#
# Lua 5.4, LuaJIT and their headers are installed with apt-get when missing
# (the headers build the two-number C function the built-in workload calls).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
timeout_s="${ZQ_BENCH_TIMEOUT:-180}"

# --- Tools ----------------------------------------------------------------------------------------
need=()
command -v lua5.4 > /dev/null || need+=(lua5.4)
command -v luajit > /dev/null || need+=(luajit)
[ -f /usr/include/lua5.4/lua.h ] || need+=(liblua5.4-dev)
[ -f /usr/include/luajit-2.1/lua.h ] || need+=(libluajit-5.1-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}" > /dev/null
fi

# --- The C++ benchmark ------------------------------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BENCH=ON > /dev/null
fi
cmake --build "$build" --target bench_script > /dev/null
bench="$build/bench/bench_script"

# --- The Lua built-in: zqnative.add(a, b), one module per interpreter ABI --------------------------
native="$(mktemp -d)"
trap 'rm -rf "$native"' EXIT
cat > "$native/zqnative.c" << 'EOF'
#include <lauxlib.h>
#include <lua.h>

static int add(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
  return 1;
}

int luaopen_zqnative(lua_State* L) {
  static const luaL_Reg functions[] = {{"add", add}, {NULL, NULL}};
#if LUA_VERSION_NUM >= 502
  luaL_newlib(L, functions);
#else
  luaL_register(L, "zqnative", functions);
#endif
  return 1;
}
EOF
mkdir -p "$native/lua54" "$native/luajit"
cc -O2 -shared -fPIC -I/usr/include/lua5.4 -o "$native/lua54/zqnative.so" "$native/zqnative.c"
cc -O2 -shared -fPIC -I/usr/include/luajit-2.1 -o "$native/luajit/zqnative.so" "$native/zqnative.c"

if [ "${ZQ_BENCH_KEEP_HEAP:-0}" = 1 ]; then
  export GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295
fi

pin=()
if [ -n "${ZQ_BENCH_CPU:-}" ]; then pin=(taskset -c "$ZQ_BENCH_CPU"); fi

# --- Runs ---------------------------------------------------------------------------------------------
# name | Lua file | count variable | default count
workloads=(
  "MemberReadWrite|member_rw.lua|ZQ_BENCH_N_MEMBER|10000000"
  "LocalArithmetic|local_arith.lua|ZQ_BENCH_N_ARITH|10000000"
  "ScriptCall|script_call.lua|ZQ_BENCH_N_CALL|10000000"
  "ArrayPushSum|array_push_sum.lua|ZQ_BENCH_N_ARRAY|1000000"
  "StringAppend|string_append.lua|ZQ_BENCH_N_STRING|100000"
  "StringAppendInPlace|string_append.lua|ZQ_BENCH_N_STRING|100000"
  "BuiltinCall|builtin_call.lua|ZQ_BENCH_N_BUILTIN|10000000"
)

# Best CPU seconds of one run of the workload in bench_script, "timeout", or
# "error".
cpp_seconds() {
  local name="$1" out status
  set +e
  out="$(timeout "$timeout_s" "${pin[@]}" "$bench" --benchmark_filter="^$name/" --benchmark_repetitions=3 \
    --benchmark_format=csv 2> /dev/null)"
  status=$?
  set -e
  if [ $status -eq 124 ]; then echo timeout; return; fi
  if [ $status -ne 0 ]; then echo error; return; fi
  # Rows of the repetitions (not the _mean/_median/... aggregates); column 4
  # is the CPU time in the benchmark's unit (ms), column 9 is set on an
  # error (a wrong checksum).
  echo "$out" | awk -F, -v name="\"$name/" '
    index($1, name) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ {
      if ($9 != "") bad = 1
      t = $4 / 1000.0
      if (best == "" || t < best) best = t
    }
    END { if (bad || best == "") print "error"; else printf "%.6f\n", best }'
}

# Best CPU seconds of one run under a Lua interpreter, "timeout", or "error".
lua_seconds() {
  local interpreter="$1" file="$2" out status
  set +e
  out="$(LUA_CPATH_5_4="$native/lua54/?.so" LUA_CPATH="$native/luajit/?.so" \
    timeout "$timeout_s" "${pin[@]}" "$interpreter" "$root/bench/lua/$file" 2>&1)"
  status=$?
  set -e
  if [ $status -eq 124 ]; then echo timeout; elif [ $status -ne 0 ]; then echo "error: $out" >&2; echo error
  else echo "$out" | awk '{ print $2 }'; fi
}

# a / b with two decimals, or "-" when either is not a number.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/ || b == 0) { print "-"; exit }
    printf "%.2f\n", a / b }'
}

echo "bench_script: $bench"
echo "lua5.4: $(lua5.4 -v 2>&1 | head -1)"
echo "luajit: $(luajit -v 2>&1 | head -1)"
echo "malloc: ${GLIBC_TUNABLES:-glibc defaults}"
echo "processor: ${ZQ_BENCH_CPU:-any}"
echo "CPU seconds of one run (best of 3). Lua/C++ > 1: the C++ layer is faster."
echo "Target: Lua 5.4 / C++ >= 3 and C++ / LuaJIT <= 2."
echo "StringAppend: C++ s = s + ab; StringAppendInPlace: C++ s += ab (in place for the sole holder)."
echo "The Lua side of both runs s = s .. ab (Lua has no in-place append)."
echo
printf "%-20s %10s %10s %10s %10s %10s %11s %12s  %s\n" workload count "C++ s" "plain s" "Lua5.4 s" "LuaJIT s" "Lua5.4/C++" "C++/LuaJIT" target
fails=0
for entry in "${workloads[@]}"; do
  IFS='|' read -r name file variable default <<< "$entry"
  count="${!variable:-$default}"
  cpp="$(cpp_seconds "$name")"
  case "$name" in
    MemberReadWrite | LocalArithmetic | ScriptCall | BuiltinCall) plain="$(cpp_seconds "Plain$name")" ;;
    *) plain="-" ;;
  esac
  lua="$(lua_seconds lua5.4 "$file")"
  jit="$(lua_seconds luajit "$file")"
  vs_lua="$(ratio "$lua" "$cpp")"
  vs_jit="$(ratio "$cpp" "$jit")"
  verdict="$(awk -v l="$vs_lua" -v j="$vs_jit" 'BEGIN {
    if (l == "-" || j == "-") { print "n/a"; exit }
    print (l >= 3 && j <= 2) ? "met" : (l >= 3 ? "missed (LuaJIT)" : (j <= 2 ? "missed (Lua 5.4)" : "missed (both)")) }')"
  [ "$verdict" = met ] || fails=$((fails + 1))
  printf "%-20s %10s %10s %10s %10s %10s %11s %12s  %s\n" "$name" "$count" "$cpp" "$plain" "$lua" "$jit" "$vs_lua" "$vs_jit" "$verdict"
done
echo
echo "$fails of ${#workloads[@]} workloads miss the target."
