var g: Integer;
function Rec(n: Integer): Integer; begin if n <= 0 then exit; Result := n + Rec(n - 1) end;
function Flag(n: Integer): Boolean; begin g := g + n; Result := n > 1 end;
procedure Nest;
var i, k: Integer;
begin
  for i := 0 to 4 do
    case i of
      0: ;
      1: if Flag(i) then k := 1 else k := 2;
      2: begin repeat k := k + 1; if k > 5 then break until Flag(k); end;
      3: break
    else k := 0
    end;
  while Flag(1) or (g < 20) do begin g := g + Rec(3); if g > 30 then exit end;
  repeat until True
end;
begin end.
