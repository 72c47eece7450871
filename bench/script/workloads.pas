{ The benchmark workloads; workloads.lua holds the same algorithms in Lua. }

type
  TPoint = record
    x, y: Longint;
  end;
  TIntArray = array of Longint;

var
  GCount, GSum: Longint;

function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;

function FibBench: Integer;
begin
  Result := Fib(30);
end;

function LoopBench: Integer;
var i, a, b, c: Integer;
begin
  for i := 1 to 10000000 do
  begin
    if i mod 3 = 0 then
      a := a + i mod 7
    else if i mod 5 = 0 then
      b := b + 1
    else
      c := c xor i;
  end;
  Result := a + b + c;
end;

function StringBench: Integer;
var i, n: Integer; s: String;
begin
  for i := 1 to 1000000 do
  begin
    s := s + Copy('abcdefghij', i mod 10 + 1, 1);
    if Length(s) > 1000 then s := Copy(s, 500, 600);
    n := n + Pos('j', s);
  end;
  Result := n + Length(s);
end;

function Sieve(n: Integer): Integer;
var flags: array of Boolean; i, j, count: Integer;
begin
  SetArrayLength(flags, n + 1);
  i := 2;
  while i * i <= n do
  begin
    if not flags[i] then
    begin
      j := i * i;
      while j <= n do
      begin
        flags[j] := True;
        j := j + i;
      end;
    end;
    i := i + 1;
  end;
  for i := 2 to n do
    if not flags[i] then count := count + 1;
  SetArrayLength(flags, 0);
  Result := count;
end;

function ArrayBench: Integer;
var pass: Integer;
begin
  for pass := 1 to 3 do Result := Result + Sieve(1000000);
end;

function ForBranch: Longint;
var i, acc: Longint;
begin
  acc := 0;
  for i := 1 to 3000000 do begin
    if (i mod 3) = 0 then acc := (acc + i * 7) mod 1000003 else acc := acc + 1;
  end;
  Result := acc;
end;

function WhileCollatz: Longint;
var n, x, steps, total: Longint;
begin
  total := 0;
  for n := 1 to 30000 do begin
    x := n;
    steps := 0;
    while x <> 1 do begin
      if (x mod 2) = 0 then x := x div 2 else x := 3 * x + 1;
      steps := steps + 1;
    end;
    total := total + steps;
  end;
  Result := total;
end;

function RepeatDigits: Longint;
var i, n, sum: Longint;
begin
  sum := 0;
  for i := 1 to 1000000 do begin
    n := i;
    repeat
      sum := sum + n mod 10;
      n := n div 10;
    until n = 0;
  end;
  Result := sum;
end;

function CaseDispatch: Longint;
var i, a, b, c, d: Longint;
begin
  for i := 1 to 2000000 do
    case i mod 6 of
      0: a := a + 3;
      1: b := b + 2;
      2: c := c - 1;
      3: a := (a - b) mod 1000;
      4: d := d + 1;
    else
      b := b + 1;
    end;
  Result := a + b + c + d;
end;

function IntExpr: Longint;
var i, x, y, h: Longint;
begin
  h := 0;
  for i := 1 to 1000000 do begin
    x := (i * 3 + 7) mod 1000;
    y := (x + 13 - (i mod 13)) * (2 + (i and 3));
    h := (h + x * y - (y div 3)) mod 1000007;
  end;
  Result := h;
end;

function FloatExpr: Longint;
var i: Longint; x, y, s: Double;
begin
  s := 0;
  for i := 1 to 1000000 do begin
    x := i / 1000;
    y := (x * x + 1.5) / (x + 2.0);
    s := s + y - (x * 0.5);
  end;
  Result := Round(s);
end;

function BoolExpr: Longint;
var i, n: Longint; a, b, c: Boolean;
begin
  n := 0;
  for i := 1 to 1000000 do begin
    a := (i mod 3) = 0;
    b := (i mod 5) = 0;
    c := (a or b) and not (a and b);
    if c xor ((i mod 7) = 0) then n := n + 1;
  end;
  Result := n;
end;

function Tak(x, y, z: Longint): Longint;
begin
  if y < x then
    Result := Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y))
  else
    Result := z;
end;

function TakBench: Longint;
begin
  Result := Tak(22, 16, 8);
end;

function Max(a, b: Longint): Longint;
begin
  if a > b then Result := a else Result := b;
end;

function CallBench: Longint;
var i, s: Longint;
begin
  s := 0;
  for i := 1 to 2000000 do s := (s + Max(i mod 1000, 500)) mod 1000003;
  Result := s;
end;

procedure Step(var a, b: Longint; k: Longint);
begin
  a := (a + k) mod 10007;
  b := (b + a) mod 1000003;
end;

function VarParams: Longint;
var i, x, y: Longint;
begin
  for i := 1 to 1000000 do Step(x, y, i);
  Result := x + y;
end;

function RecordBench: Longint;
var p, q: TPoint; i: Longint;
begin
  for i := 1 to 1000000 do begin
    p.x := i mod 100;
    p.y := i mod 37;
    q.x := q.x + p.x * 2 - p.y;
    q.y := (q.y + p.y) mod 1000;
    if q.x > 100000 then q.x := q.x - 100000;
  end;
  Result := q.x + q.y;
end;

function IntArray: Longint;
var a: array of Longint; i, k, s: Longint;
begin
  SetArrayLength(a, 1000);
  for k := 1 to 2000 do
    for i := 1 to 999 do
      a[i] := (a[i - 1] + i * k) mod 10007;
  s := 0;
  for i := 0 to 999 do s := s + a[i];
  Result := s;
end;

function StringArray: Longint;
var names: array of String; i, k, total: Longint;
begin
  SetArrayLength(names, 100);
  for i := 0 to 99 do names[i] := 'item' + IntToStr(i);
  total := 0;
  for k := 1 to 5000 do
    for i := 0 to 99 do
      total := total + Length(names[i]) + Pos('1', names[(i + k) mod 100]);
  Result := total;
end;

function PascalTriangle: Longint;
var t: array of array of Longint; i, j, rows, s: Longint;
begin
  rows := 1000;
  SetArrayLength(t, rows);
  for i := 0 to rows - 1 do begin
    SetArrayLength(t[i], i + 1);
    t[i][0] := 1;
    t[i][i] := 1;
    for j := 1 to i - 1 do
      t[i][j] := (t[i - 1][j - 1] + t[i - 1][j]) mod 1000;
  end;
  s := 0;
  for j := 0 to rows - 1 do s := s + t[rows - 1][j];
  Result := s;
end;

function MatrixMul: Longint;
var a, b, c: array of array of Longint; i, j, k, n, s: Longint;
begin
  n := 120;
  SetArrayLength(a, n);
  SetArrayLength(b, n);
  SetArrayLength(c, n);
  for i := 0 to n - 1 do begin
    SetArrayLength(a[i], n);
    SetArrayLength(b[i], n);
    SetArrayLength(c[i], n);
    for j := 0 to n - 1 do begin
      a[i][j] := (i + j) mod 10;
      b[i][j] := (i * j) mod 7;
    end;
  end;
  for i := 0 to n - 1 do
    for j := 0 to n - 1 do begin
      s := 0;
      for k := 0 to n - 1 do s := s + a[i][k] * b[k][j];
      c[i][j] := s;
    end;
  s := 0;
  for i := 0 to n - 1 do
    for j := 0 to n - 1 do s := (s + c[i][j] * (i + 1)) mod 1000003;
  Result := s;
end;

function StringBuild: Longint;
var i, total: Longint; s: String;
begin
  total := 0;
  for i := 1 to 300000 do begin
    s := s + IntToStr(i mod 1000) + ',';
    if Length(s) > 2000 then begin
      total := total + Length(s);
      s := '';
    end;
  end;
  Result := total + Length(s);
end;

function StringFuncs: Longint;
var i, n: Longint; s, t: String;
begin
  s := 'The quick brown fox jumps over the lazy dog';
  n := 0;
  for i := 1 to 200000 do begin
    t := Uppercase(Copy(s, i mod 20 + 1, 10));
    n := n + Pos('O', t) + Length(Trim(t));
    t := LowerCase(t);
    Insert('x', t, 3);
    Delete(t, 1, 2);
    n := n + Length(t) + Ord(StrGet(t, 1));
  end;
  Result := n;
end;

procedure Tally(v: Longint);
begin
  GCount := GCount + 1;
  GSum := (GSum + v) mod 1000003;
end;

function GlobalBench: Longint;
var i: Longint;
begin
  GCount := 0;
  GSum := 0;
  for i := 1 to 2000000 do begin
    GSum := GSum + i mod 7;
    if (i mod 10) = 0 then Tally(i);
  end;
  Result := GCount + GSum;
end;

function FindFirst(limit, target: Longint): Longint;
var i: Longint;
begin
  Result := -1;
  for i := 1 to limit do
    if (i * i) mod 1000 = target then begin
      Result := i;
      exit;
    end;
end;

function ExitBreak: Longint;
var k, n, total: Longint;
begin
  total := 0;
  for k := 0 to 999 do begin
    total := total + FindFirst(5000, k);
    n := 0;
    while true do begin
      n := n + 1;
      if n * 7 > k then break;
    end;
    total := total + n;
  end;
  Result := total;
end;

procedure QuickSort(var a: TIntArray; lo, hi: Longint);
var i, j, pivot, t: Longint;
begin
  i := lo;
  j := hi;
  pivot := a[(lo + hi) div 2];
  repeat
    while a[i] < pivot do i := i + 1;
    while a[j] > pivot do j := j - 1;
    if i <= j then begin
      t := a[i];
      a[i] := a[j];
      a[j] := t;
      i := i + 1;
      j := j - 1;
    end;
  until i > j;
  if lo < j then QuickSort(a, lo, j);
  if i < hi then QuickSort(a, i, hi);
end;

function SortBench: Longint;
var a: TIntArray; i, seed, check: Longint;
begin
  SetArrayLength(a, 100000);
  seed := 12345;
  for i := 0 to 99999 do begin
    seed := (seed * 1103 + 12345) mod 65536;
    a[i] := seed;
  end;
  QuickSort(a, 0, 99999);
  check := 0;
  for i := 1 to 99999 do
    if a[i - 1] > a[i] then check := check + 1;
  Result := a[0] + a[50000] + a[99999] + check;
end;

function InsertionSortStrings: Longint;
var words: array of String; i, j, n: Longint; w: String;
begin
  n := 2000;
  SetArrayLength(words, n);
  for i := 0 to n - 1 do words[i] := 'w' + IntToStr((i * 7919) mod 1009);
  for i := 1 to n - 1 do begin
    w := words[i];
    j := i - 1;
    while j >= 0 do begin
      if words[j] <= w then break;
      words[j + 1] := words[j];
      j := j - 1;
    end;
    words[j + 1] := w;
  end;
  Result := Length(words[0]) + Length(words[n - 1]) + Pos('9', words[n div 2]);
end;

function TextScan: Longint;
var s: String; i, k, n, words, vowels: Longint; inword: Boolean;
begin
  s := '';
  for k := 1 to 50 do s := s + 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. ';
  words := 0;
  vowels := 0;
  for k := 1 to 200 do begin
    inword := false;
    for i := 1 to Length(s) do begin
      n := Ord(StrGet(s, i));
      if (n = 32) or (n = 44) or (n = 46) then
        inword := false
      else begin
        if not inword then words := words + 1;
        inword := true;
        if Pos(StrGet(s, i), 'aeiou') > 0 then vowels := vowels + 1;
      end;
    end;
  end;
  Result := words + vowels;
end;

begin
end.
