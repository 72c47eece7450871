var g: Integer; s: String;
procedure P(x: Integer); begin g := g + x end;
function Branches(c: Integer): Integer;
begin
  if c = 0 then begin P(1) end g := g + 2;
  if c > 0 then if c > 5 then P(3) else P(4) else P(5);
  begin if c = 0 then g := 1 end;
  if c = 1 then Nope(1) else P(6);
  if c = 0 then P(1) P(2); P(3);
  case c + 1 of 1: P(10); 2: begin P(20); exit end else P(30) end;
  case g of 0, 1: P(1); 2: P(2) end;
  Result := g;
end;
begin end.
