-- The same algorithms as workloads.pas.
local function fib(n)
  if n < 2 then return n else return fib(n - 1) + fib(n - 2) end
end

local bench = {}

function bench.FibBench() return fib(30) end

function bench.LoopBench()
  local a, b, c = 0, 0, 0
  for i = 1, 10000000 do
    if i % 3 == 0 then
      a = a + i % 7
    elseif i % 5 == 0 then
      b = b + 1
    else
      c = c ~ i
    end
  end
  return a + b + c
end

function bench.StringBench()
  local n, s = 0, ""
  for i = 1, 1000000 do
    s = s .. string.sub("abcdefghij", i % 10 + 1, i % 10 + 1)
    if #s > 1000 then s = string.sub(s, 500, 500 + 600 - 1) end
    n = n + (string.find(s, "j", 1, true) or 0)
  end
  return n + #s
end

local function sieve(n)
  local flags = {}
  for k = 0, n do flags[k] = false end
  local i = 2
  while i * i <= n do
    if not flags[i] then
      local j = i * i
      while j <= n do
        flags[j] = true
        j = j + i
      end
    end
    i = i + 1
  end
  local count = 0
  for k = 2, n do
    if not flags[k] then count = count + 1 end
  end
  flags = nil
  return count
end

function bench.ArrayBench()
  local result = 0
  for _ = 1, 3 do result = result + sieve(1000000) end
  return result
end

print(bench[arg[1]]())
