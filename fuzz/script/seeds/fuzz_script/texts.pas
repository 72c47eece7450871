var g: String; w: array of String;
function Bump: Integer; begin g := g + 'z'; SetArrayLength(w, 0); Result := 0 end;
procedure Shout(var x: String); begin x := x + '!' end;
function Marked(x: String): String; begin StrSet('Q', 1, x); Result := x end;
function Texts: String;
var s, t: String; c: Char; v: array of String; i: Integer;
begin
  s := 'abc'; t := s; StrSet('X', 1, t); Insert(t, t, 2); Delete(s, 1, 1);
  SetArrayLength(w, 3); w[0] := s; w[1] := w[0]; w[1] := w[1] + t; w[2] := Marked(w[1]);
  v := w; Shout(v[0]); c := 'b';
  for i := 0 to 1 do if w[i] > w[i + 1] then begin t := w[i]; w[i] := w[i + 1]; w[i + 1] := t end;
  if (s < t) and ('b' = c) and (w[0] <> '') then g := g + s;
  if g < v[Bump] then g := g + 'y';
  if c = s then g := '';
  Result := g + '/' + s + '/' + t + '/' + v[0] + IntToStr(Length(v[1]));
end;
begin end.
