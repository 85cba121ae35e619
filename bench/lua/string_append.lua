-- s = s .. "ab", n times; the result is the length.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/?.lua;" .. package.path
local common = require("common")

local function work(n)
  local s = ""
  for _ = 1, n do
    s = s .. "ab"
  end
  return #s
end

local n = common.count("ZQ_BENCH_N_STRING", 100000)
common.run("StringAppend", n, 2 * n, work)
