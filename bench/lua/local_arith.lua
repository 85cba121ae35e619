-- a = a + i * b - (i % 7) on locals.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/?.lua;" .. package.path
local common = require("common")

local function work(n)
  local a, b = 0, 1.5
  for i = 1, n do
    a = a + i * b - (i % 7)
  end
  return a
end

local n = common.count("ZQ_BENCH_N_ARITH", 10000000)
-- sum of i % 7 for i = 1..n: 21 per full cycle of seven, then 1..r.
local cycles, rest = math.floor(n / 7), n % 7
common.run("LocalArithmetic", n, 1.5 * common.triangle(n) - (21 * cycles + rest * (rest + 1) / 2), work)
