program demo;
type R = record n: Integer; s: String end; Row = array of R;
const Half = 1 / 2; Big = $7FFFFFFF; Msg = 'It''s'#13#10'done';
var g: Integer; gb: Byte; m: array of Row; c: Char; b: Boolean;
function Fib(n: Integer): Integer;
begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2) end;
procedure Touch(var x: Integer; y: Byte);
var i: Integer; s: String;
begin
  for i := 3 downto 1 do begin x := x + i * y; if x > 100 then break end;
  repeat s := s + Copy('abc', i, 1); i := i + 1 until Length(s) > 5;
  case x mod 3 of 0: WriteLn('zero'); 1: WriteLn('one') else WriteLn(s) end;
  while i < 10 do i := i shl 1;
  StrSet('x', 1, s); Delete(s, 2, 1); Insert('q', s, 2); c := StrGet(s, 1);
  b := (c = 'x') and not (Pos('q', s) = 0);
end;
function Main(a: Integer): String;
begin
  SetArrayLength(m, 2); SetArrayLength(m[1], 3); m[1, 2].s := 'deep'; m[1][0].n := Fib(10);
  gb := 200; g := gb + 100; Touch(g, gb);
  Result := m[1, 2].s + IntToStr(m[1][0].n) + IntToStr(g) + FloatToStr(Half) + Msg;
  if a = 0 then exit;
  Result := Trim(Result) + IntToStr(StrToInt('$FF', 0)) + Uppercase(Version);
end;
begin
end.
