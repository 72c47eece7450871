var gf: Single; gd: Double; gr: Real; ge: Extended; gp: Comp; gi: Longint; gb: Byte; ad: array of Double;
function Mix(x: Double; y: Extended): Double;
var s: Single; r: Real; p: Comp; i: Longint; t: Boolean;
begin
  s := x / 3; r := y * 0.7; p := x * 1000 + 0.5;
  Result := (s + r) / (p - 1.5) - x * y;
  t := (Result < s) or (r >= 2.25) xor (p = 3);
  for i := 1 to 20 do begin
    Result := Result * (1 + i / 100) + s - -r;
    if Result > 1000000 then Result := Result / 7;
    gd := gd + i / 3 - (gd * 0.001);
  end;
  gp := gp + Result; gr := gr - r / (i + 0.5);
  ge := ge + (gi / 7) * x; gf := gf * 1.1 + gd;
end;
function Loop: Double;
var i: Longint; x, h, sum: Double; e: Extended;
begin
  SetArrayLength(ad, 5);
  h := 1 / 30; sum := 0; e := 0;
  for i := 1 to 29 do begin
    x := i * h; sum := sum + 4 / (1 + x * x);
    e := e + 1 / i; ad[i mod 5] := ad[i mod 5] + x / (e + 0.1);
  end;
  Result := (sum + 3) * h + e - ad[2] / 0.3 + Mix(sum, e);
  gi := Round(Result * 1000);
end;
begin end.
