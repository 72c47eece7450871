-- The same algorithms as checks.pas.

-- Round to the nearest integer, halves to the even neighbour, as the
-- script engine's Round does.
local function round_half_even(x)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  return math.tointeger(f)
end

local bench = {}

local function next_version_part(s)
  local p = string.find(s, ".", 1, true)
  if not p then return tonumber(s) or 0, "" end
  return tonumber(string.sub(s, 1, p - 1)) or 0, string.sub(s, p + 1)
end

local function compare_versions(a, b)
  for _ = 1, 4 do
    local x, y
    x, a = next_version_part(a)
    y, b = next_version_part(b)
    if x < y then return -1 end
    if x > y then return 1 end
  end
  return 0
end

local function version_string(a, b, c, d)
  return a .. "." .. b .. "." .. c .. "." .. d
end

function bench.VersionCompare()
  local older, same, newer = 0, 0, 0
  for i = 1, 120000 do
    local installed = version_string(i % 3 + 1, i % 4, i % 10, i % 1000)
    local offered = version_string(2, i % 5, (i // 3) % 10, i % 997)
    local c = compare_versions(installed, offered)
    if c == -1 then older = older + 1
    elseif c == 0 then same = same + 1
    elseif c == 1 then newer = newer + 1 end
  end
  return older + same * 7 + newer * 13
end

local function add_to_path(path, dir)
  if path == "" then return dir else return path .. ";" .. dir end
end

local function path_contains(path, dir)
  dir = string.upper(dir)
  while path ~= "" do
    local p = string.find(path, ";", 1, true)
    local entry
    if not p then
      entry, path = path, ""
    else
      entry, path = string.sub(path, 1, p - 1), string.sub(path, p + 1)
    end
    if string.upper(entry) == dir then return true end
  end
  return false
end

function bench.PathList()
  local found = 0
  for k = 1, 900 do
    local path = ""
    for i = 1, 60 do
      local dir = "C:\\Program Files\\Vendor" .. tostring((i * k) % 40) .. "\\bin"
      if i % 3 == 0 then dir = string.lower(dir) end
      if not path_contains(path, dir) then
        path = add_to_path(path, dir)
      else
        found = found + 1
      end
    end
    found = found + #path
  end
  return found
end

function bench.WordFrequency()
  local vocab = {[0] = "Setup", "files", "the", "Install", "registry", "The", "copy",
                 "folder", "SETUP", "done"}
  local total = 0
  for pass = 1, 120 do
    local text = ""
    for i = 1, 2000 do
      text = text .. vocab[(i * 7 + pass * (i // 10)) % 10] .. " "
    end
    local seen, counts, distinct = {}, {}, 0
    while text ~= "" do
      local p = string.find(text, " ", 1, true)
      local w = string.lower(string.sub(text, 1, p - 1))
      text = string.sub(text, p + 1)
      local j = 0
      while j < distinct do
        if seen[j] == w then break end
        j = j + 1
      end
      if j == distinct then
        distinct = distinct + 1
        seen[j] = w
        counts[j] = 0
      end
      counts[j] = counts[j] + 1
    end
    local best = 0
    for j = 0, distinct - 1 do
      if counts[j] > best then best = counts[j] end
    end
    total = total + distinct * 10000 + best
  end
  return total
end

function bench.IniScan()
  local s = ""
  for k = 1, 40 do
    s = s .. "[Section" .. tostring(k) .. "]\r\n"
    for i = 1, 10 do
      s = s .. "Key" .. tostring(i) .. " = " .. tostring(k * i) .. "\r\n"
    end
    s = s .. "; end of section " .. tostring(k) .. "\r\n"
  end
  local sections, keys, keylen, sum, comments = 0, 0, 0, 0, 0
  for _ = 1, 600 do
    local state, value = 0, 0
    for i = 1, #s do
      local n = string.byte(s, i)
      if state == 0 then
        if n == 91 then
          state = 1
          sections = sections + 1
        elseif n == 59 then
          state = 5
        else
          state = 2
          keys = keys + 1
          keylen = keylen + 1
        end
      elseif state == 1 then
        if n == 93 then state = 6 else keylen = keylen + 1 end
      elseif state == 2 then
        if n == 61 then state = 3 else keylen = keylen + 1 end
      elseif state == 3 then
        if n ~= 32 then
          state = 4
          value = n - 48
        end
      elseif state == 4 then
        if n >= 48 and n <= 57 then
          value = value * 10 + n - 48
        else
          sum = sum + value
          state = 6
        end
      elseif state == 5 then
        if n == 10 then state = 0
        elseif n ~= 13 then comments = comments + 1 end
      elseif state == 6 then
        if n == 10 then state = 0 end
      end
    end
  end
  return sections + keys + keylen + sum + comments
end

function bench.Checksums()
  local tbl = {}
  for i = 0, 255 do
    local c = i
    for _ = 1, 8 do
      if c & 1 ~= 0 then c = (c >> 1) ~ 0xEDB88320 else c = c >> 1 end
    end
    tbl[i] = c
  end
  local s = ""
  for i = 1, 500 do s = s .. string.char(i % 95 + 32) .. tostring(i) end
  local total = 0
  for pass = 1, 1500 do
    local crc, a, b = 0xFFFFFFFF, 1, 0
    for i = 1, #s do
      local c = string.byte(s, i)
      crc = (crc >> 8) ~ tbl[(crc ~ c) & 0xFF]
      a = (a + c) % 65521
      b = (b + a) % 65521
    end
    crc = crc ~ 0xFFFFFFFF
    total = (total + (crc & 0xFFFF) + b * 3 + a) % 1000003
    local at = pass % 100 + 1
    s = string.sub(s, 1, at - 1) .. string.char(pass % 26 + 65) .. string.sub(s, at + 1)
  end
  return total
end

function bench.BinarySearch()
  local n = 20000
  local a = {}
  for i = 0, n - 1 do a[i] = i * 3 + 1 end
  local found, steps = 0, 0
  for i = 1, 450000 do
    local key = (i * 7) % (n * 3)
    local lo, hi = 0, n - 1
    while lo <= hi do
      local mid = (lo + hi) // 2
      steps = steps + 1
      if a[mid] == key then
        found = found + 1
        break
      elseif a[mid] < key then
        lo = mid + 1
      else
        hi = mid - 1
      end
    end
  end
  return found + steps
end

local function sort_by_size(list, count)
  for i = 0, count - 2 do
    local best = i
    for j = i + 1, count - 1 do
      if list[j].size < list[best].size then
        best = j
      elseif list[j].size == list[best].size and list[j].priority > list[best].priority then
        best = j
      end
    end
    if best ~= i then list[i], list[best] = list[best], list[i] end
  end
end

function bench.RecordSort()
  local n = 3300
  local list = {}
  for i = 0, n - 1 do
    list[i] = {name = "file" .. tostring(i) .. ".dat", size = (i * 7919) % 1000, priority = i % 7}
  end
  sort_by_size(list, n)
  local total = 0
  for i = 0, n - 1 do
    total = (total + list[i].size * (i % 13) + list[i].priority * i + #list[i].name) % 1000003
  end
  return total + (string.find(list[0].name, "7", 1, true) or 0)
    + (string.find(list[n - 1].name, "9", 1, true) or 0)
end

function bench.GridPaths()
  local w, h = 100, 100
  local wall, dist, queue = {}, {}, {}
  local total = 0
  for pass = 1, 120 do
    for y = 0, h - 1 do
      for x = 0, w - 1 do
        if (x * 7 + y * 13 + pass) % 11 == 0 and x + y > 0 then
          wall[y * w + x] = 1
        else
          wall[y * w + x] = 0
        end
        dist[y * w + x] = -1
      end
    end
    dist[0] = 0
    queue[0] = 0
    local head, tail, reached = 0, 1, 0
    while head < tail do
      local cell = queue[head]
      head = head + 1
      reached = reached + 1
      local x, y = cell % w, cell // w
      for k = 0, 3 do
        local nx, ny = x, y
        if k == 0 then nx = x + 1
        elseif k == 1 then nx = x - 1
        elseif k == 2 then ny = y + 1
        elseif k == 3 then ny = y - 1 end
        if nx >= 0 and nx < w and ny >= 0 and ny < h then
          local next = ny * w + nx
          if wall[next] == 0 and dist[next] < 0 then
            dist[next] = dist[cell] + 1
            queue[tail] = next
            tail = tail + 1
          end
        end
      end
    end
    total = total + reached + dist[w * h - 1]
  end
  return total
end

local function gcd(a, b)
  while b ~= 0 do
    a, b = b, a % b
  end
  return a
end

local function is_prime(n)
  if n < 2 then return false end
  if n % 2 == 0 then return n == 2 end
  local d = 3
  while d * d <= n do
    if n % d == 0 then return false end
    d = d + 2
  end
  return true
end

function bench.GcdPrimes()
  local s = 0
  for i = 1, 600 do
    for j = 1, 600 do s = s + gcd(i, j) end
  end
  local primes = 0
  for i = 1, 500000 do
    if is_prime(i) then primes = primes + 1 end
  end
  return s + primes
end

local function swap(a, b) return b, a end

local function sort3(a, b, c)
  if a > b then a, b = swap(a, b) end
  if b > c then b, c = swap(b, c) end
  if a > b then a, b = swap(a, b) end
  return a, b, c
end

local function min_max(x, lo, hi)
  if x < lo then lo = x end
  if x > hi then hi = x end
  return lo, hi
end

function bench.SwapMinMax()
  local lo, hi, median = 1000000, -1000000, 0
  for i = 1, 1000000 do
    local a = (i * 31) % 1009
    local b = (i * 57 + 11) % 1013
    local c = (i * 89 + 5) % 997
    a, b, c = sort3(a, b, c)
    median = (median + b) % 1000003
    lo, hi = min_max(a - i % 100, lo, hi)
    lo, hi = min_max(c + i % 100, lo, hi)
  end
  return median + lo + hi
end

local function newton_sqrt(x)
  local r = x
  if r < 1 then r = 1 end
  local last
  repeat
    last = r
    r = (r + x / r) / 2
  until last - r < 0.000000001 and r - last < 0.000000001
  return r
end

function bench.FloatMath()
  local total = 0.0
  for i = 1, 200000 do total = total + newton_sqrt(i + 0.0) end
  for i = 1, 100000 do
    local rate = (i % 50) / 10
    local balance = 1000.0
    for _ = 1, 30 do balance = balance * (1 + rate / 100) + 100 end
    total = total + balance / 1000
  end
  local n = 6000000
  local h = 1 / n
  local sum = 0.0
  for i = 1, n - 1 do
    local x = i * h
    sum = sum + 4 / (1 + x * x)
  end
  sum = (sum + 3) * h
  total = total + sum * 1000
  return round_half_even(total)
end

function bench.RandomWalk()
  local seed, total, back = 42, 0, 0
  for _ = 1, 240000 do
    local x, y, steps, home = 0, 0, 0, false
    repeat
      seed = (seed * 1105 + 12345) % 65536
      local dir = (seed // 256) % 4
      if dir == 0 then x = x + 1
      elseif dir == 1 then x = x - 1
      elseif dir == 2 then y = y + 1
      else y = y - 1 end
      steps = steps + 1
      home = x == 0 and y == 0
    until (x >= 10 or x <= -10 or y >= 10 or y <= -10) or home or not (steps < 300)
    if home then back = back + 1 end
    total = total + steps
  end
  return total + back * 1000
end

local function same_text(a, b)
  return string.upper(a) == string.upper(b)
end

local function capitalize(s)
  return string.upper(string.sub(s, 1, 1)) .. string.lower(string.sub(s, 2))
end

function bench.NameCase()
  local names = {[0] = "Program Files", "PROGRAM FILES", "program files", "Common Files",
                 "System32", "SYSTEM32", "Windows", "windows\\system"}
  local same, less, total = 0, 0, 0
  for k = 1, 50000 do
    for i = 0, 7 do
      local s = names[(i + k) % 8]
      if same_text(s, names[i]) then same = same + 1 end
      if string.lower(s) < string.lower(names[i]) then less = less + 1 end
      if capitalize(s) == "Program files" then total = total + 1 end
      total = total + string.byte(s, 1)
    end
  end
  return same + less + total
end

local function pad_number(n, width)
  local r = tostring(n)
  while #r < width do r = "0" .. r end
  return r
end

function bench.NumberText()
  local sum, bad = 0, 0
  for i = 1, 200000 do
    local s = tostring(i * 37 - 500000)
    local v = tonumber(s) or 0
    if v ~= i * 37 - 500000 then bad = bad + 1 end
    s = pad_number(i % 100000, 6)
    sum = (sum + (tonumber(s) or -1) + #s) % 1000003
    if (tonumber(s .. "x") or -1) == -1 then sum = sum + 1 end
    sum = (sum + (tonumber(string.sub(s, 3, 6), 16) or 0)) % 1000003
  end
  return sum + bad
end

local GFiles, GBytes, GSkipped, GLogCount = 0, 0, 0, 0
local GLog = {}

local function log_line(s)
  GLog[GLogCount] = s
  GLogCount = GLogCount + 1
end

local function copy_file_entry(name, size)
  if size == 0 or string.find(name, ".tmp", 1, true) then
    GSkipped = GSkipped + 1
    log_line("skip " .. name)
  else
    GFiles = GFiles + 1
    GBytes = (GBytes + size) % 1000000007
    if size > 50000 then log_line("big " .. name) end
  end
end

function bench.InstallRun()
  GFiles, GBytes, GSkipped, GLog = 0, 0, 0, {}
  for k = 1, 18 do
    GLogCount = 0
    for i = 1, 30000 do
      local ext
      local m = i % 4
      if m == 0 then ext = ".exe"
      elseif m == 1 then ext = ".dll"
      elseif m == 2 then ext = ".tmp"
      else ext = ".txt" end
      copy_file_entry("file" .. tostring(i) .. ext, (i * 37 * k) % 65536)
    end
  end
  return GFiles + GBytes % 1000 + GSkipped + GLogCount + #GLog[GLogCount - 1]
end

local function find_pair(target)
  for i = 1, 100 do
    for j = i, 100 do
      if i * i + j * j == target then return true, i, j end
    end
  end
  return false
end

function bench.FindPairExit()
  local found, sum = 0, 0
  for t = 1, 3000 do
    local ok, a, b = find_pair(t * 7)
    if ok then
      found = found + 1
      sum = sum + a * b
    end
  end
  return found * 100000 + sum
end

-- Lua strings cannot change in place: the characters go to a table.
local function rot13(s)
  local out, changed = {}, 0
  for i = 1, #s do
    local n = string.byte(s, i)
    if n >= 65 and n <= 90 then
      out[i] = string.char((n - 65 + 13) % 26 + 65)
      changed = changed + 1
    elseif n >= 97 and n <= 122 then
      out[i] = string.char((n - 97 + 13) % 26 + 97)
      changed = changed + 1
    elseif n == 92 then
      out[i] = "/"
    else
      out[i] = string.char(n)
    end
  end
  return table.concat(out), changed
end

function bench.CharRewrite()
  local original = ""
  for i = 1, 30 do
    original = original .. "C:\\Program Files\\Kovo App " .. tostring(i) .. "\\Readme.txt;"
  end
  local changed, same = 0, 0
  for _ = 1, 900 do
    local s, c = rot13(original)
    changed = changed + c
    s, c = rot13(s)
    changed = changed + c
    if s == original then same = same + 1 end
    if string.find(s, "/", 1, true) then same = same + 2 end
  end
  return changed + same
end

print(bench[arg[1]]())
