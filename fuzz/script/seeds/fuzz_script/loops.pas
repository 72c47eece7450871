var g: Integer; gb: Byte; a: array of Integer;
procedure Bump; begin g := g + 1 end;
procedure SetI; begin g := 5 end;
function Loops(n: Integer): Integer;
var i, j: Integer; b: Byte;
begin
  SetArrayLength(a, 4);
  for i := 1 to 3 do begin a[i] := i * 2; if i = 2 then break end;
  for i := 3 downto 1 do j := j + i;
  for b := 250 to 260 do j := j + 1;
  for i := 1 to 0 do j := 99;
  i := 0;
  while i < 10 do begin i := i + 1; if i mod 4 = 0 then break; Bump end;
  repeat i := i - 1; if i = 2 then break until i < 0;
  repeat j := j + 1 until j > 20;
  for g := 1 to 2 do Bump;
  Result := i + j + a[1] + b;
end;
begin end.
