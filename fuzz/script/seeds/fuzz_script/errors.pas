var g: Integer; a: array of Byte;
const K = 3;
procedure Two(x, y: Integer); begin g := x + y end;
procedure V(var x: Integer); begin x := x + 1 end;
function Errors(c: Integer): Integer;
var i: Integer;
begin
  SetArrayLength(a, 2);
  if c = 1 then a[2] := 1;
  if c = 2 then K := 4;
  if c = 3 then Two(1);
  if c = 4 then Two(1, 2, 3);
  if c = 5 then Two;
  if c = 6 then for i := 1 to 3 do i := 2;
  if c = 7 then while c do;
  if c = 8 then i := 1 div c - c;
  if c = 9 then V(K);
  for i := 1 to 3 do begin V(g); if g > 100 then break end;
  if c = 0 then a[-1] := 0 x := 1;
  Result := 1 div c;
end;
begin end.
