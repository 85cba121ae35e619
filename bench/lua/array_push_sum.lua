-- n appends at the end of a table, then the sum of its elements.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/?.lua;" .. package.path
local common = require("common")

local function work(n)
  local list = {}
  for i = 1, n do
    list[#list + 1] = i
  end
  local sum = 0
  for i = 1, #list do
    sum = sum + list[i]
  end
  return sum
end

local n = common.count("ZQ_BENCH_N_ARRAY", 1000000)
common.run("ArrayPushSum", n, common.triangle(n), work)
