{ The script of the script demo: it logs its events into the installation's
  own log file, keeps the optional settings file only on NT, and names the
  data file after the user. }
program ScriptDemo;

var
  Events: Integer;

procedure Log(Text: String);
begin
  SetIniString('Events', IntToStr(Events), Text, ChangeDirConst('{win}\KOVODEMO.LOG'));
  Events := Events + 1;
end;

function InitializeSetup: Boolean;
begin
  Log('InitializeSetup on ' + GetComputerNameString);
  Result := True;
end;

procedure CurStepChanged(CurStep: Integer);
begin
  Log('CurStepChanged ' + IntToStr(CurStep));
  if CurStep = csFinished then
    Log('Installed into ' + ChangeDirConst('{app}'));
end;

function NeedRestart: Boolean;
begin
  Result := False;
end;

{ Check function of the settings file. }
function OnNT: Boolean;
begin
  Result := UsingWinNT;
end;

{ "code:" constant of the data file's name. }
function UserFileName(Default: String): String;
begin
  Result := GetUserNameString + '-' + Default;
end;

procedure DeInitializeSetup;
begin
  Log('DeInitializeSetup');
end;

begin
end.
