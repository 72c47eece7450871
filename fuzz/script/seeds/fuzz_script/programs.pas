type TA = array of Longint;
var g, h: Longint; gb: Byte; gw: Word; a: TA; m: array of array of Longint; ok: Boolean;
function Bump(var n: Longint): Longint;
begin n := n + 3; g := g * 2 + 1; Result := n - 1 end;
function Pick(var v: TA; var k: Longint): Longint;
begin Result := v[k] + v[0] * 2 - v[k - 1]; k := k - 1 end;
function Run: Longint;
var i, j, k: Longint; b: Byte; t: Boolean; d: Double;
begin
  SetArrayLength(a, 6); SetArrayLength(m, 3); SetArrayLength(m[1], 4);
  for i := 0 to 5 do a[i] := i * i - 3;
  g := 1; i := 2; k := 5;
  j := i + Bump(i) * i + g - Bump(g) + g;
  b := j * 37; gb := gb + b; gw := -j;
  t := (i > j) or (g = 3) and not ok xor (b < 200);
  ok := t and ok or (gb <> b);
  m[1][2] := Pick(a, k) + Pick(a, k) * k;
  d := j / 3 + i * 0.25; h := Round(d * 10) mod 7;
  while (k > 1) and (a[k] >= a[k - 1]) do k := k - 1;
  repeat k := k + 2 until not (k < 9) or ok;
  case j mod 4 of 0: h := h + 1; 1: h := h - a[0]; 2: h := h + g else h := h * 2 end;
  Result := j + b + gw + h + m[1][2] + a[k mod 6] + 100;
end;
begin end.
