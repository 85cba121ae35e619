-- A Lua function of two arguments called n times from a loop.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/?.lua;" .. package.path
local common = require("common")

local function add(l, r)
  return l + r
end

local function work(n)
  local acc = 0
  for i = 1, n do
    acc = add(acc, i)
  end
  return acc
end

local n = common.count("ZQ_BENCH_N_CALL", 10000000)
common.run("ScriptCall", n, common.triangle(n), work)
