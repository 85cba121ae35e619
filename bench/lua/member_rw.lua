-- s.x = s.x + i * 0.5 on a table with one field.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/?.lua;" .. package.path
local common = require("common")

local function work(n)
  local s = { x = 0 }
  for i = 1, n do
    s.x = s.x + i * 0.5
  end
  return s.x
end

local n = common.count("ZQ_BENCH_N_MEMBER", 10000000)
common.run("MemberReadWrite", n, 0.5 * common.triangle(n), work)
