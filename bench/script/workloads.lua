-- The same algorithms as workloads.pas.
local function fib(n)
  if n < 2 then return n else return fib(n - 1) + fib(n - 2) end
end

-- Round to the nearest integer, halves to the even neighbour, as the
-- script engine's Round does.
local function round_half_even(x)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  return math.tointeger(f)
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

function bench.ForBranch()
  local acc = 0
  for i = 1, 3000000 do
    if i % 3 == 0 then acc = (acc + i * 7) % 1000003 else acc = acc + 1 end
  end
  return acc
end

function bench.WhileCollatz()
  local total = 0
  for n = 1, 30000 do
    local x, steps = n, 0
    while x ~= 1 do
      if x % 2 == 0 then x = x // 2 else x = 3 * x + 1 end
      steps = steps + 1
    end
    total = total + steps
  end
  return total
end

function bench.RepeatDigits()
  local sum = 0
  for i = 1, 1000000 do
    local n = i
    repeat
      sum = sum + n % 10
      n = n // 10
    until n == 0
  end
  return sum
end

function bench.CaseDispatch()
  local a, b, c, d = 0, 0, 0, 0
  for i = 1, 2000000 do
    local k = i % 6
    if k == 0 then a = a + 3
    elseif k == 1 then b = b + 2
    elseif k == 2 then c = c - 1
    elseif k == 3 then a = math.fmod(a - b, 1000)
    elseif k == 4 then d = d + 1
    else b = b + 1 end
  end
  return a + b + c + d
end

function bench.IntExpr()
  local h = 0
  for i = 1, 1000000 do
    local x = (i * 3 + 7) % 1000
    local y = (x + 13 - (i % 13)) * (2 + (i & 3))
    h = (h + x * y - (y // 3)) % 1000007
  end
  return h
end

function bench.FloatExpr()
  local s = 0.0
  for i = 1, 1000000 do
    local x = i / 1000
    local y = (x * x + 1.5) / (x + 2.0)
    s = s + y - (x * 0.5)
  end
  return round_half_even(s)
end

function bench.BoolExpr()
  local n = 0
  for i = 1, 1000000 do
    local a = i % 3 == 0
    local b = i % 5 == 0
    local c = (a or b) and not (a and b)
    if c ~= (i % 7 == 0) then n = n + 1 end
  end
  return n
end

local function tak(x, y, z)
  if y < x then
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  else
    return z
  end
end

function bench.TakBench() return tak(22, 16, 8) end

local function max(a, b)
  if a > b then return a else return b end
end

function bench.CallBench()
  local s = 0
  for i = 1, 2000000 do s = (s + max(i % 1000, 500)) % 1000003 end
  return s
end

local function step(a, b, k)
  a = (a + k) % 10007
  b = (b + a) % 1000003
  return a, b
end

function bench.VarParams()
  local x, y = 0, 0
  for i = 1, 1000000 do x, y = step(x, y, i) end
  return x + y
end

function bench.RecordBench()
  local p, q = {x = 0, y = 0}, {x = 0, y = 0}
  for i = 1, 1000000 do
    p.x = i % 100
    p.y = i % 37
    q.x = q.x + p.x * 2 - p.y
    q.y = (q.y + p.y) % 1000
    if q.x > 100000 then q.x = q.x - 100000 end
  end
  return q.x + q.y
end

function bench.IntArray()
  local a = {}
  for i = 0, 999 do a[i] = 0 end
  for k = 1, 2000 do
    for i = 1, 999 do
      a[i] = (a[i - 1] + i * k) % 10007
    end
  end
  local s = 0
  for i = 0, 999 do s = s + a[i] end
  return s
end

function bench.StringArray()
  local names = {}
  for i = 0, 99 do names[i] = "item" .. tostring(i) end
  local total = 0
  for k = 1, 5000 do
    for i = 0, 99 do
      total = total + #names[i] + (string.find(names[(i + k) % 100], "1", 1, true) or 0)
    end
  end
  return total
end

function bench.PascalTriangle()
  local rows = 1000
  local t = {}
  for i = 0, rows - 1 do
    local row = {}
    for j = 0, i do row[j] = 0 end
    t[i] = row
    row[0] = 1
    row[i] = 1
    for j = 1, i - 1 do
      row[j] = (t[i - 1][j - 1] + t[i - 1][j]) % 1000
    end
  end
  local s = 0
  for j = 0, rows - 1 do s = s + t[rows - 1][j] end
  return s
end

function bench.MatrixMul()
  local n = 120
  local a, b, c = {}, {}, {}
  for i = 0, n - 1 do
    a[i], b[i], c[i] = {}, {}, {}
    for j = 0, n - 1 do
      a[i][j] = (i + j) % 10
      b[i][j] = (i * j) % 7
      c[i][j] = 0
    end
  end
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      local s = 0
      for k = 0, n - 1 do s = s + a[i][k] * b[k][j] end
      c[i][j] = s
    end
  end
  local s = 0
  for i = 0, n - 1 do
    for j = 0, n - 1 do s = (s + c[i][j] * (i + 1)) % 1000003 end
  end
  return s
end

function bench.StringBuild()
  local total, s = 0, ""
  for i = 1, 300000 do
    s = s .. tostring(i % 1000) .. ","
    if #s > 2000 then
      total = total + #s
      s = ""
    end
  end
  return total + #s
end

function bench.StringFuncs()
  local s = "The quick brown fox jumps over the lazy dog"
  local n = 0
  for i = 1, 200000 do
    local t = string.upper(string.sub(s, i % 20 + 1, i % 20 + 10))
    n = n + (string.find(t, "O", 1, true) or 0) + #(string.gsub(t, " ", ""))
    t = string.lower(t)
    t = string.sub(t, 1, 2) .. "x" .. string.sub(t, 3)
    t = string.sub(t, 3)
    n = n + #t + string.byte(t, 1)
  end
  return n
end

local GCount, GSum = 0, 0

local function tally(v)
  GCount = GCount + 1
  GSum = (GSum + v) % 1000003
end

function bench.GlobalBench()
  GCount, GSum = 0, 0
  for i = 1, 2000000 do
    GSum = GSum + i % 7
    if i % 10 == 0 then tally(i) end
  end
  return GCount + GSum
end

local function find_first(limit, target)
  for i = 1, limit do
    if (i * i) % 1000 == target then return i end
  end
  return -1
end

function bench.ExitBreak()
  local total = 0
  for k = 0, 999 do
    total = total + find_first(5000, k)
    local n = 0
    while true do
      n = n + 1
      if n * 7 > k then break end
    end
    total = total + n
  end
  return total
end

local function quicksort(a, lo, hi)
  local i, j = lo, hi
  local pivot = a[(lo + hi) // 2]
  repeat
    while a[i] < pivot do i = i + 1 end
    while a[j] > pivot do j = j - 1 end
    if i <= j then
      a[i], a[j] = a[j], a[i]
      i = i + 1
      j = j - 1
    end
  until i > j
  if lo < j then quicksort(a, lo, j) end
  if i < hi then quicksort(a, i, hi) end
end

function bench.SortBench()
  local a = {}
  local seed = 12345
  for i = 0, 99999 do
    seed = (seed * 1103 + 12345) % 65536
    a[i] = seed
  end
  quicksort(a, 0, 99999)
  local check = 0
  for i = 1, 99999 do
    if a[i - 1] > a[i] then check = check + 1 end
  end
  return a[0] + a[50000] + a[99999] + check
end

function bench.InsertionSortStrings()
  local n = 2000
  local words = {}
  for i = 0, n - 1 do words[i] = "w" .. tostring((i * 7919) % 1009) end
  for i = 1, n - 1 do
    local w = words[i]
    local j = i - 1
    while j >= 0 do
      if words[j] <= w then break end
      words[j + 1] = words[j]
      j = j - 1
    end
    words[j + 1] = w
  end
  return #words[0] + #words[n - 1] + (string.find(words[n // 2], "9", 1, true) or 0)
end

function bench.TextScan()
  local parts = {}
  for k = 1, 50 do parts[k] = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " end
  local s = table.concat(parts)
  local words, vowels = 0, 0
  for k = 1, 200 do
    local inword = false
    for i = 1, #s do
      local n = string.byte(s, i)
      if n == 32 or n == 44 or n == 46 then
        inword = false
      else
        if not inword then words = words + 1 end
        inword = true
        if string.find("aeiou", string.sub(s, i, i), 1, true) then vowels = vowels + 1 end
      end
    end
  end
  return words + vowels
end

print(bench[arg[1]]())
