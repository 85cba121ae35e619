-- Shared by the workload files: the count from the environment (the C++
-- benchmark reads the same variable) and a timer that runs a workload a few
-- times, checks its result and prints the best wall time in seconds.
local common = {}

function common.count(variable, default)
  local text = os.getenv(variable)
  local n = text and tonumber(text)
  if n == nil or n < 1 then return default end
  return math.floor(n)
end

-- Processor time: the C++ side is compared by its CPU time too, which other
-- work on the machine disturbs less than wall time.
local now = os.clock

-- Runs work(n) `runs` times (ZQ_BENCH_LUA_RUNS, 3 by default), fails unless
-- every result equals expected, and prints "<name> <best CPU seconds>".
function common.run(name, n, expected, work)
  local runs = common.count("ZQ_BENCH_LUA_RUNS", 3)
  local best = math.huge
  for _ = 1, runs do
    local start = now()
    local got = work(n)
    local elapsed = now() - start
    if got ~= expected then
      error(string.format("%s: checksum %.17g, expected %.17g", name, got, expected))
    end
    if elapsed < best then best = elapsed end
  end
  print(string.format("%s %.6f", name, best))
end

-- n(n+1)/2 as a float, exact below 2^53.
function common.triangle(n) return n * (n + 1) / 2 end

return common
