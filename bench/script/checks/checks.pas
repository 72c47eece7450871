{ The check workloads: ordinary script code kept apart from the benchmark in
  ../workloads.pas, so that an engine tuned to the benchmark shows here what it
  does on other code. checks.lua holds the same algorithms in Lua. }

type
  TIntArray = array of Longint;
  TStrArray = array of String;
  TEntry = record
    Name: String;
    Size, Priority: Longint;
  end;
  TEntryArray = array of TEntry;

var
  GFiles, GBytes, GSkipped, GLogCount: Longint;
  GLog: TStrArray;

{ Version strings: "1.2.3.4" taken apart with Pos, Copy, Delete and StrToInt. }

function NextVersionPart(var s: String): Longint;
var p: Longint;
begin
  p := Pos('.', s);
  if p = 0 then begin
    Result := StrToInt(s, 0);
    s := '';
  end else begin
    Result := StrToInt(Copy(s, 1, p - 1), 0);
    Delete(s, 1, p);
  end;
end;

function CompareVersions(a, b: String): Longint;
var i, x, y: Longint;
begin
  Result := 0;
  for i := 1 to 4 do begin
    x := NextVersionPart(a);
    y := NextVersionPart(b);
    if x < y then begin
      Result := -1;
      exit;
    end;
    if x > y then begin
      Result := 1;
      exit;
    end;
  end;
end;

function VersionString(a, b, c, d: Longint): String;
begin
  Result := IntToStr(a) + '.' + IntToStr(b) + '.' + IntToStr(c) + '.' + IntToStr(d);
end;

function VersionCompare: Longint;
var i, older, same, newer: Longint; installed, offered: String;
begin
  for i := 1 to 120000 do begin
    installed := VersionString(i mod 3 + 1, i mod 4, i mod 10, i mod 1000);
    offered := VersionString(2, i mod 5, (i div 3) mod 10, i mod 997);
    case CompareVersions(installed, offered) of
      -1: older := older + 1;
      0: same := same + 1;
      1: newer := newer + 1;
    end;
  end;
  Result := older + same * 7 + newer * 13;
end;

{ A semicolon-separated path list: a folder is added unless already there,
  compared without regard to case. }

function AddToPath(path, dir: String): String;
begin
  if path = '' then Result := dir else Result := path + ';' + dir;
end;

function PathContains(path, dir: String): Boolean;
var p: Longint; entry: String;
begin
  Result := False;
  dir := Uppercase(dir);
  while path <> '' do begin
    p := Pos(';', path);
    if p = 0 then begin
      entry := path;
      path := '';
    end else begin
      entry := Copy(path, 1, p - 1);
      Delete(path, 1, p);
    end;
    if Uppercase(entry) = dir then begin
      Result := True;
      exit;
    end;
  end;
end;

function PathList: Longint;
var i, k, found: Longint; path, dir: String;
begin
  found := 0;
  for k := 1 to 900 do begin
    path := '';
    for i := 1 to 60 do begin
      dir := 'C:\Program Files\Vendor' + IntToStr((i * k) mod 40) + '\bin';
      if i mod 3 = 0 then dir := LowerCase(dir);
      if not PathContains(path, dir) then
        path := AddToPath(path, dir)
      else
        found := found + 1;
    end;
    found := found + Length(path);
  end;
  Result := found;
end;

{ Word frequencies of a text built in a loop, the words cut off with Pos and
  Delete and looked up in a growing list. }

function WordFrequency: Longint;
var vocab, seen: TStrArray; counts: TIntArray; text, w: String;
    i, j, p, pass, distinct, best, total: Longint;
begin
  SetArrayLength(vocab, 10);
  vocab[0] := 'Setup';
  vocab[1] := 'files';
  vocab[2] := 'the';
  vocab[3] := 'Install';
  vocab[4] := 'registry';
  vocab[5] := 'The';
  vocab[6] := 'copy';
  vocab[7] := 'folder';
  vocab[8] := 'SETUP';
  vocab[9] := 'done';
  total := 0;
  for pass := 1 to 120 do begin
    text := '';
    for i := 1 to 2000 do
      text := text + vocab[(i * 7 + pass * (i div 10)) mod 10] + ' ';
    SetArrayLength(seen, 0);
    SetArrayLength(counts, 0);
    distinct := 0;
    while text <> '' do begin
      p := Pos(' ', text);
      w := LowerCase(Copy(text, 1, p - 1));
      Delete(text, 1, p);
      j := 0;
      while j < distinct do begin
        if seen[j] = w then break;
        j := j + 1;
      end;
      if j = distinct then begin
        distinct := distinct + 1;
        SetArrayLength(seen, distinct);
        SetArrayLength(counts, distinct);
        seen[j] := w;
      end;
      counts[j] := counts[j] + 1;
    end;
    best := 0;
    for j := 0 to distinct - 1 do
      if counts[j] > best then best := counts[j];
    total := total + distinct * 10000 + best;
  end;
  Result := total;
end;

{ A state machine over the characters of an INI text: CASE on the state and
  on the character code. }

function IniScan: Longint;
var s: String; i, k, n, pass, state, sections, keys, keylen, value, sum, comments: Longint;
begin
  s := '';
  for k := 1 to 40 do begin
    s := s + '[Section' + IntToStr(k) + ']' + #13#10;
    for i := 1 to 10 do
      s := s + 'Key' + IntToStr(i) + ' = ' + IntToStr(k * i) + #13#10;
    s := s + '; end of section ' + IntToStr(k) + #13#10;
  end;
  sections := 0;
  keys := 0;
  keylen := 0;
  sum := 0;
  comments := 0;
  for pass := 1 to 600 do begin
    state := 0;
    value := 0;
    for i := 1 to Length(s) do begin
      n := Ord(StrGet(s, i));
      case state of
        0: case n of
             91: begin
                   state := 1;
                   sections := sections + 1;
                 end;
             59: state := 5;
           else begin
             state := 2;
             keys := keys + 1;
             keylen := keylen + 1;
           end;
           end;
        1: case n of
             93: state := 6;
           else
             keylen := keylen + 1;
           end;
        2: case n of
             61: state := 3;
           else
             keylen := keylen + 1;
           end;
        3: if n <> 32 then begin
             state := 4;
             value := n - 48;
           end;
        4: if (n >= 48) and (n <= 57) then
             value := value * 10 + n - 48
           else begin
             sum := sum + value;
             state := 6;
           end;
        5: if n = 10 then state := 0
           else if n <> 13 then comments := comments + 1;
        6: if n = 10 then state := 0;
      end;
    end;
  end;
  Result := sections + keys + keylen + sum + comments;
end;

{ CRC-32 (its table built bit by bit) and Adler-32 over a text, with and,
  xor and shr. }

function Checksums: Longint;
var table: TIntArray; s: String; i, k, pass, crc, a, b, c, total: Longint;
begin
  SetArrayLength(table, 256);
  for i := 0 to 255 do begin
    c := i;
    for k := 1 to 8 do
      if (c and 1) <> 0 then c := (c shr 1) xor $EDB88320 else c := c shr 1;
    table[i] := c;
  end;
  s := '';
  for i := 1 to 500 do s := s + Chr(i mod 95 + 32) + IntToStr(i);
  total := 0;
  for pass := 1 to 1500 do begin
    crc := $FFFFFFFF;
    a := 1;
    b := 0;
    for i := 1 to Length(s) do begin
      c := Ord(StrGet(s, i));
      crc := (crc shr 8) xor table[(crc xor c) and $FF];
      a := (a + c) mod 65521;
      b := (b + a) mod 65521;
    end;
    crc := crc xor $FFFFFFFF;
    total := (total + (crc and $FFFF) + b * 3 + a) mod 1000003;
    StrSet(Chr(pass mod 26 + 65), pass mod 100 + 1, s);
  end;
  Result := total;
end;

{ Binary search in a sorted array. }

function BinarySearch: Longint;
var a: TIntArray; i, n, lo, hi, mid, key, found, steps: Longint;
begin
  n := 20000;
  SetArrayLength(a, n);
  for i := 0 to n - 1 do a[i] := i * 3 + 1;
  found := 0;
  steps := 0;
  for i := 1 to 450000 do begin
    key := (i * 7) mod (n * 3);
    lo := 0;
    hi := n - 1;
    while lo <= hi do begin
      mid := (lo + hi) div 2;
      steps := steps + 1;
      if a[mid] = key then begin
        found := found + 1;
        break;
      end else if a[mid] < key then
        lo := mid + 1
      else
        hi := mid - 1;
    end;
  end;
  Result := found + steps;
end;

{ A table of records sorted by a field (selection sort, whole records
  swapped). }

procedure SortBySize(var list: TEntryArray; count: Longint);
var i, j, best: Longint; t: TEntry;
begin
  for i := 0 to count - 2 do begin
    best := i;
    for j := i + 1 to count - 1 do
      if list[j].Size < list[best].Size then
        best := j
      else if (list[j].Size = list[best].Size) and (list[j].Priority > list[best].Priority) then
        best := j;
    if best <> i then begin
      t := list[i];
      list[i] := list[best];
      list[best] := t;
    end;
  end;
end;

function RecordSort: Longint;
var list: TEntryArray; i, n, total: Longint;
begin
  n := 3300;
  SetArrayLength(list, n);
  for i := 0 to n - 1 do begin
    list[i].Name := 'file' + IntToStr(i) + '.dat';
    list[i].Size := (i * 7919) mod 1000;
    list[i].Priority := i mod 7;
  end;
  SortBySize(list, n);
  total := 0;
  for i := 0 to n - 1 do
    total := (total + list[i].Size * (i mod 13) + list[i].Priority * i + Length(list[i].Name)) mod 1000003;
  Result := total + Pos('7', list[0].Name) + Pos('9', list[n - 1].Name);
end;

{ Breadth-first search over a grid with walls, the queue an array with a head
  and a tail index. }

function GridPaths: Longint;
var wall, dist, queue: TIntArray;
    w, h, x, y, nx, ny, k, cell, next, head, tail, pass, reached, total: Longint;
begin
  w := 100;
  h := 100;
  SetArrayLength(wall, w * h);
  SetArrayLength(dist, w * h);
  SetArrayLength(queue, w * h);
  total := 0;
  for pass := 1 to 120 do begin
    for y := 0 to h - 1 do
      for x := 0 to w - 1 do begin
        if ((x * 7 + y * 13 + pass) mod 11 = 0) and (x + y > 0) then
          wall[y * w + x] := 1
        else
          wall[y * w + x] := 0;
        dist[y * w + x] := -1;
      end;
    dist[0] := 0;
    queue[0] := 0;
    head := 0;
    tail := 1;
    reached := 0;
    while head < tail do begin
      cell := queue[head];
      head := head + 1;
      reached := reached + 1;
      x := cell mod w;
      y := cell div w;
      for k := 0 to 3 do begin
        nx := x;
        ny := y;
        case k of
          0: nx := x + 1;
          1: nx := x - 1;
          2: ny := y + 1;
          3: ny := y - 1;
        end;
        if (nx >= 0) and (nx < w) and (ny >= 0) and (ny < h) then begin
          next := ny * w + nx;
          if (wall[next] = 0) and (dist[next] < 0) then begin
            dist[next] := dist[cell] + 1;
            queue[tail] := next;
            tail := tail + 1;
          end;
        end;
      end;
    end;
    total := total + reached + dist[w * h - 1];
  end;
  Result := total;
end;

{ Greatest common divisors and primes by trial division. }

function Gcd(a, b: Longint): Longint;
var t: Longint;
begin
  while b <> 0 do begin
    t := a mod b;
    a := b;
    b := t;
  end;
  Result := a;
end;

function IsPrime(n: Longint): Boolean;
var d: Longint;
begin
  Result := False;
  if n < 2 then exit;
  if n mod 2 = 0 then begin
    Result := n = 2;
    exit;
  end;
  d := 3;
  while d * d <= n do begin
    if n mod d = 0 then exit;
    d := d + 2;
  end;
  Result := True;
end;

function GcdPrimes: Longint;
var i, j, s, primes: Longint;
begin
  s := 0;
  for i := 1 to 600 do
    for j := 1 to 600 do
      s := s + Gcd(i, j);
  primes := 0;
  for i := 1 to 500000 do
    if IsPrime(i) then primes := primes + 1;
  Result := s + primes;
end;

{ Procedures calling each other with var parameters. }

procedure Swap(var a, b: Longint);
var t: Longint;
begin
  t := a;
  a := b;
  b := t;
end;

procedure Sort3(var a, b, c: Longint);
begin
  if a > b then Swap(a, b);
  if b > c then Swap(b, c);
  if a > b then Swap(a, b);
end;

procedure MinMax(x: Longint; var lo, hi: Longint);
begin
  if x < lo then lo := x;
  if x > hi then hi := x;
end;

function SwapMinMax: Longint;
var i, a, b, c, lo, hi, median: Longint;
begin
  lo := 1000000;
  hi := -1000000;
  median := 0;
  for i := 1 to 1000000 do begin
    a := (i * 31) mod 1009;
    b := (i * 57 + 11) mod 1013;
    c := (i * 89 + 5) mod 997;
    Sort3(a, b, c);
    median := (median + b) mod 1000003;
    MinMax(a - i mod 100, lo, hi);
    MinMax(c + i mod 100, lo, hi);
  end;
  Result := median + lo + hi;
end;

{ Float work in Double: Newton's square root, compound interest and the
  trapezoid rule. }

function NewtonSqrt(x: Double): Double;
var r, last: Double;
begin
  r := x;
  if r < 1 then r := 1;
  repeat
    last := r;
    r := (r + x / r) / 2;
  until (last - r < 0.000000001) and (r - last < 0.000000001);
  Result := r;
end;

function FloatMath: Longint;
var i, year, n: Longint; x, h, sum, balance, rate, total: Double;
begin
  total := 0;
  for i := 1 to 200000 do total := total + NewtonSqrt(i);
  for i := 1 to 100000 do begin
    rate := (i mod 50) / 10;
    balance := 1000;
    for year := 1 to 30 do balance := balance * (1 + rate / 100) + 100;
    total := total + balance / 1000;
  end;
  n := 6000000;
  h := 1 / n;
  sum := 0;
  for i := 1 to n - 1 do begin
    x := i * h;
    sum := sum + 4 / (1 + x * x);
  end;
  sum := (sum + 3) * h;
  total := total + sum * 1000;
  Result := Round(total);
end;

{ REPEAT ... UNTIL with a compound condition: random walks until they leave a
  box, come back to the start or run too long. }

function RandomWalk: Longint;
var seed, x, y, steps, walk, total, back: Longint; home: Boolean;
begin
  seed := 42;
  total := 0;
  back := 0;
  for walk := 1 to 240000 do begin
    x := 0;
    y := 0;
    steps := 0;
    repeat
      seed := (seed * 1105 + 12345) mod 65536;
      case (seed div 256) mod 4 of
        0: x := x + 1;
        1: x := x - 1;
        2: y := y + 1;
      else
        y := y - 1;
      end;
      steps := steps + 1;
      home := (x = 0) and (y = 0);
    until ((x >= 10) or (x <= -10) or (y >= 10) or (y <= -10)) or home or not (steps < 300);
    if home then back := back + 1;
    total := total + steps;
  end;
  Result := total + back * 1000;
end;

{ Names compared with and without regard to case. }

function SameText(a, b: String): Boolean;
begin
  Result := Uppercase(a) = Uppercase(b);
end;

function Capitalize(s: String): String;
begin
  Result := Uppercase(Copy(s, 1, 1)) + LowerCase(Copy(s, 2, Length(s) - 1));
end;

function NameCase: Longint;
var names: TStrArray; i, k, same, less, total: Longint; s: String;
begin
  SetArrayLength(names, 8);
  names[0] := 'Program Files';
  names[1] := 'PROGRAM FILES';
  names[2] := 'program files';
  names[3] := 'Common Files';
  names[4] := 'System32';
  names[5] := 'SYSTEM32';
  names[6] := 'Windows';
  names[7] := 'windows\system';
  same := 0;
  less := 0;
  total := 0;
  for k := 1 to 50000 do
    for i := 0 to 7 do begin
      s := names[(i + k) mod 8];
      if SameText(s, names[i]) then same := same + 1;
      if LowerCase(s) < LowerCase(names[i]) then less := less + 1;
      if Capitalize(s) = 'Program files' then total := total + 1;
      total := total + Ord(StrGet(s, 1));
    end;
  Result := same + less + total;
end;

{ IntToStr and StrToInt round trips: signed numbers, zero padding, text that
  does not convert, hexadecimal. }

function PadNumber(n, width: Longint): String;
begin
  Result := IntToStr(n);
  while Length(Result) < width do Result := '0' + Result;
end;

function NumberText: Longint;
var i, v, sum, bad: Longint; s: String;
begin
  sum := 0;
  bad := 0;
  for i := 1 to 200000 do begin
    s := IntToStr(i * 37 - 500000);
    v := StrToInt(s, 0);
    if v <> i * 37 - 500000 then bad := bad + 1;
    s := PadNumber(i mod 100000, 6);
    sum := (sum + StrToInt(s, -1) + Length(s)) mod 1000003;
    if StrToInt(s + 'x', -1) = -1 then sum := sum + 1;
    sum := (sum + StrToInt('$' + Copy(s, 3, 4), 0)) mod 1000003;
  end;
  Result := sum + bad;
end;

{ Global counters and a global log updated from procedures, as an install run
  keeps them. }

procedure LogLine(s: String);
begin
  if GLogCount >= GetArrayLength(GLog) then SetArrayLength(GLog, GLogCount + 64);
  GLog[GLogCount] := s;
  GLogCount := GLogCount + 1;
end;

procedure CopyFileEntry(name: String; size: Longint);
begin
  if (size = 0) or (Pos('.tmp', name) > 0) then begin
    GSkipped := GSkipped + 1;
    LogLine('skip ' + name);
  end else begin
    GFiles := GFiles + 1;
    GBytes := (GBytes + size) mod 1000000007;
    if size > 50000 then LogLine('big ' + name);
  end;
end;

function InstallRun: Longint;
var i, k: Longint; ext: String;
begin
  GFiles := 0;
  GBytes := 0;
  GSkipped := 0;
  SetArrayLength(GLog, 0);
  for k := 1 to 18 do begin
    GLogCount := 0;
    for i := 1 to 30000 do begin
      case i mod 4 of
        0: ext := '.exe';
        1: ext := '.dll';
        2: ext := '.tmp';
      else
        ext := '.txt';
      end;
      CopyFileEntry('file' + IntToStr(i) + ext, (i * 37 * k) mod 65536);
    end;
  end;
  Result := GFiles + GBytes mod 1000 + GSkipped + GLogCount + Length(GLog[GLogCount - 1]);
end;

{ EXIT from nested loops: the first pair i, j with i*i + j*j = target. }

function FindPair(target: Longint; var a, b: Longint): Boolean;
var i, j: Longint;
begin
  Result := False;
  for i := 1 to 100 do
    for j := i to 100 do
      if i * i + j * j = target then begin
        a := i;
        b := j;
        Result := True;
        exit;
      end;
end;

function FindPairExit: Longint;
var t, a, b, found, sum: Longint;
begin
  found := 0;
  sum := 0;
  for t := 1 to 3000 do
    if FindPair(t * 7, a, b) then begin
      found := found + 1;
      sum := sum + a * b;
    end;
  Result := found * 100000 + sum;
end;

{ ROT13 and backslashes to slashes, in place with StrGet and StrSet. }

function Rot13(var s: String): Longint;
var i, n: Longint;
begin
  Result := 0;
  for i := 1 to Length(s) do begin
    n := Ord(StrGet(s, i));
    if (n >= 65) and (n <= 90) then begin
      StrSet(Chr((n - 65 + 13) mod 26 + 65), i, s);
      Result := Result + 1;
    end else if (n >= 97) and (n <= 122) then begin
      StrSet(Chr((n - 97 + 13) mod 26 + 97), i, s);
      Result := Result + 1;
    end else if n = 92 then
      StrSet('/', i, s);
  end;
end;

function CharRewrite: Longint;
var s, original: String; i, pass, changed, same: Longint;
begin
  original := '';
  for i := 1 to 30 do original := original + 'C:\Program Files\Kovo App ' + IntToStr(i) + '\Readme.txt;';
  changed := 0;
  same := 0;
  for pass := 1 to 900 do begin
    s := original;
    changed := changed + Rot13(s);
    changed := changed + Rot13(s);
    if s = original then same := same + 1;
    if Pos('/', s) > 0 then same := same + 2;
  end;
  Result := changed + same;
end;

begin
end.
