{ The benchmark workloads; workloads.lua holds the same algorithms in Lua. }

function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;

function FibBench: Integer;
begin
  Result := Fib(27);
end;

function LoopBench: Integer;
var i, a, b, c: Integer;
begin
  for i := 1 to 3000000 do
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
  for i := 1 to 300000 do
  begin
    s := s + Copy('abcdefghij', i mod 10 + 1, 1);
    if Length(s) > 1000 then s := Copy(s, 500, 600);
    n := n + Pos('j', s);
  end;
  Result := n + Length(s);
end;

function ArrayBench: Integer;
var flags: array of Boolean; i, j, count, n: Integer;
begin
  n := 1000000;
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

begin
end.
