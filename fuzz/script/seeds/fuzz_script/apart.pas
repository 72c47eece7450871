var g, h: Integer; s: String; a: array of Integer;
procedure P(x: Integer); begin g := g + x end;
function Tick: Boolean; begin h := h + 1; Result := h mod 3 <> 0 end;
function Apart(c: Integer): Integer;
begin
  if c = 0 then repeat P(1); if Tick then break until c = 0) ; P(2);
  case c of 0: repeat P(3) until Tick) ; 1: P(4) else repeat P(5) until True) end;
  if c = 1 then case g of 0: P(6) else P(7) end P(8); P(9);
  if c = 2 then case g of 0: P(6) end P(8) else P(10); P(11);
  while Tick do if c = 3 then case g of 0: P(1) end P(2) else P(3);
  case c of 0: case h of 0: P(1) end P(2); 1: P(3) else case h of 1: P(4) end P(5) end;
  SetArrayLength(a, 2); a[c; s.x := 1;
  Result := g;
end;
function Tail(c: Integer): Integer;
var i: Integer; if c = 1 then case g of 0: P(0); begin end;
begin end.
