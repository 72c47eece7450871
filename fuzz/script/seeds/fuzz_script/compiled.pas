type TP = record x, y: Longint; n: array of Longint; end;
     TQ = record y: Byte; x: Longint; end;
var g, calls: Longint; gr: TP; grid: array of array of Longint; recs: array of TP;
    qs: array of TQ; la: array of Longint; ba: array of Byte; names: array of String;
function Bump: Longint; begin calls := calls + 1; Result := calls end;
function Drop: Longint; begin SetArrayLength(grid, 0); Result := 1 end;
function Shapes: String; var i, j: Longint; d: Double; b: Boolean; c: Char;
begin
  SetArrayLength(grid, 2); SetArrayLength(grid[1], 3); grid[1][2] := 7; grid[1, 0] := -3;
  SetArrayLength(recs, 2); recs[1].x := 4; gr.y := 9; SetArrayLength(gr.n, 2); gr.n[1] := 5;
  i := 3; j := -1; d := 0.25; c := 'q';
  g := (i + 1) * (i - 1) + grid[1][2] * (recs[1].x - gr.y) + (gr.n[1] shl 2);
  b := (i > 2) and ((j < 0) xor (grid[1, 0] = -3)) or not (c = 'q');
  d := (d + 1) * (i / 2) + (Bump / 2);
  case (g + Bump) mod 4 of 0: g := 1; 1: g := (2); 2: begin g := 3; exit end else g := 4 end;
  SetArrayLength(ba, 2); ba[1] := 250; la := ba; g := (la[1] + 10) * (Bump + la[1]);
  SetArrayLength(qs, 1); qs[0].x := 5; recs := qs; g := (recs[0].x + 1) * (recs[0].y + 10);
  grid[1][Drop] := 2;
  Result := IntToStr(g) + ' ' + FloatToStr(d) + ' ' + IntToStr(calls);
end;
function Faults: Longint; var i: Longint;
begin
  i := $80000000; Result := (i + 0) div (i - i - 1) + (1 + 2 shl 3);
end;
begin end.
