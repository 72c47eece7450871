var b: Byte; s: ShortInt; w: Word; c: Cardinal; e: Extended; t: Boolean; ch: Char; st: String;
    al: array of Longint; ab: array of Byte; ae: array of Extended; cnt: Integer;
function Bump: Longint; begin cnt := cnt + 1; Result := cnt end;
function Half(x: Longint): Longint; begin Result := x div 2 end;
function Mix: Longint;
var i, k: Integer;
begin
  SetArrayLength(al, 2); SetArrayLength(ab, 2); SetArrayLength(ae, 2);
  for i := 0 to 3 do begin
    al[i mod 2] := al[i mod 2] + i * 100 + Bump;
    if i = 1 then al := ab;
    b := b + al[1] + 200; s := s - 100 + Half(al[0]); w := w * 300; c := c - Bump;
    ae[i mod 2] := al[0] / 3 + e; t := (b > 100) and not t; ch := Chr(b);
    st := st + ch + IntToStr(al[1] shl i shr 1)
  end;
  k := 0; while k < 3 do begin e := e + ab[k mod 2] * 0.5; k := k + 1 end;
  repeat k := k - 1; if al[0] xor k = 3 then break until k < 0;
  Result := al[0] + al[1] + b + s + w + Length(st)
end;
begin end.
