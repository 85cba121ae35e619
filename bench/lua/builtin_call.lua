-- A C function of two arguments (zqnative.add, built by compare_lua.sh and
-- found through LUA_CPATH / LUA_CPATH_5_4) called n times from a loop.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/?.lua;" .. package.path
local common = require("common")
local add = require("zqnative").add

local function work(n)
  local acc = 0
  for i = 1, n do
    acc = add(acc, i)
  end
  return acc
end

local n = common.count("ZQ_BENCH_N_BUILTIN", 10000000)
common.run("BuiltinCall", n, common.triangle(n), work)
