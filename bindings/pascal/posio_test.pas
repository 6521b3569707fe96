{ The Pascal binding under Wine: record layouts against the description,
  a million calls of a cheap export, and the shared case table
  (bindings/tests/cases.json, flattened by test.sh: one case a line, call
  TAB name TAB key=value..., arguments as arg0, arg1...) through TPosioPrinter.
  Usage: posio_test CASES.txt }
program posio_test;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

uses SysUtils, Classes, Windows, posio;

var
  Passed: Integer = 0;
  Failed: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then begin Inc(Passed); WriteLn('ok   ', What); end
  else begin Inc(Failed); WriteLn('FAIL ', What); end;
end;

type
  TLayoutRow = procedure(const Rec, Field: string; Got, Want: PtrUInt);

procedure LayoutRow(const Rec, Field: string; Got, Want: PtrUInt);
begin
  WriteLn(Format('layout %-24s %-22s %6d %6d', [Rec, Field, Got, Want]));
  if Got <> Want then Check(False, Format('layout of %s %s: Pascal %d, C %d', [Rec, Field, Got, Want]));
end;

{$I posio_layout_test.inc}

function Unhex(const S: string): TBytes;
var I: Integer;
begin
  SetLength(Result, Length(S) div 2);
  for I := 0 to High(Result) do
    Result[I] := StrToInt('$' + Copy(S, 2 * I + 1, 2));
end;

function Hex(const B: array of Byte): string;
var I: Integer;
begin
  Result := '';
  for I := 0 to High(B) do Result := Result + LowerCase(IntToHex(B[I], 2));
end;

function DcbField(const D: TPosioDCB; const Name: string): Int64;
begin
  if Name = 'BaudRate' then Result := D.BaudRate
  else if Name = 'Parity' then Result := D.Parity
  else if Name = 'fParity' then Result := D.fParity
  else raise Exception.Create('no DCB field ' + Name + ' in the test');
end;

{ A part of a status by its C name, as the table writes it (True, False, None). }
function PartText(const S: TPosioPrinterStatus; const Name: string): string;
var P: TPosioPart;
begin
  if Name = 'online' then P := S.Online
  else if Name = 'coverOpen' then P := S.CoverOpen
  else if Name = 'paperNearEnd' then P := S.PaperNearEnd
  else if Name = 'paperOut' then P := S.PaperOut
  else if Name = 'paperFeedButton' then P := S.PaperFeedButton
  else if Name = 'drawerPin3' then P := S.DrawerPin3
  else if Name = 'recoverableError' then P := S.RecoverableError
  else if Name = 'unrecoverableError' then P := S.UnrecoverableError
  else if Name = 'autoCutterError' then P := S.AutoCutterError
  else if Name = 'paused' then P := S.Paused
  else Exit('no part ' + Name);
  case P of ppYes: Result := 'True'; ppNo: Result := 'False'; else Result := 'None'; end;
end;

const
  AnswerNames: array[0..5] of string = ('POSIO_ANSWER_PRINTER', 'POSIO_ANSWER_OFFLINE', 'POSIO_ANSWER_ERROR',
    'POSIO_ANSWER_PAPER', 'POSIO_ANSWER_QUEUE', 'POSIO_ANSWER_USB_PORT');
  AnswerBits: array[0..5] of UInt32 = (POSIO_ANSWER_PRINTER, POSIO_ANSWER_OFFLINE, POSIO_ANSWER_ERROR,
    POSIO_ANSWER_PAPER, POSIO_ANSWER_QUEUE, POSIO_ANSWER_USB_PORT);
  OutcomeNames: array[TPosioJobOutcome] of string = ('POSIO_JOB_PRINTED', 'POSIO_JOB_SENT_UNCONFIRMED',
    'POSIO_JOB_NOT_SENT', 'POSIO_JOB_STOPPED', 'POSIO_JOB_NO_ANSWER', 'POSIO_JOB_LINK_ERROR');

{ ' FAIL' and what differs where the status's parts (Prefix.part=...) or
  sources (answered=...) are not the table's. }
function StatusWrong(const S: TPosioPrinterStatus; Kv: TStrings; const Prefix: string): string;
var
  I, J: Integer;
  Bits: UInt32;
  Names: TArray<string>;
begin
  Result := '';
  for I := 0 to Kv.Count - 1 do
    if Copy(Kv.Names[I], 1, Length(Prefix) + 1) = Prefix + '.' then
      if PartText(S, Copy(Kv.Names[I], Length(Prefix) + 2, 99)) <> Kv.ValueFromIndex[I] then
        Result := Result + Format(' %s %s FAIL', [Kv.Names[I], PartText(S, Copy(Kv.Names[I], Length(Prefix) + 2, 99))]);
  if (Prefix = 'status') and (Kv.IndexOfName('answered') >= 0) then
  begin
    Bits := 0;
    Names := Kv.Values['answered'].Split([',']);
    for I := 0 to High(Names) do
      for J := 0 to High(AnswerNames) do
        if Names[I] = AnswerNames[J] then Bits := Bits or AnswerBits[J];
    if Bits <> S.Answered then Result := Result + Format(' answered %d, want %d FAIL', [S.Answered, Bits]);
  end;
end;

{ One case; returns the result code's name it ended with ('' for success). }
function RunCase(const Call: string; Kv: TStrings; out Detail: string): string;
var
  P: TPosioPrinter;
  Names: TArray<string>;
  Answer: TBytes;
  D: TPosioDCB;
  I, W, H: Integer;
  Pixels: TStringList;
  Px: array of UInt32;
  Bmp: HBITMAP;
  Info: TPosioBITMAP;
  Plane, Data: TBytes;
  Text: AnsiString;
  N: Int32;
  St: TPosioPrinterStatus;
  Job: TPosioJobResult;
begin
  Result := '';
  Detail := '';
  P := TPosioPrinter.Create;
  try
    try
      if Call = 'net' then P.ConnectNet(AnsiString(Kv.Values['arg0']), StrToInt(Kv.Values['arg1']))
      else if Call = 'serial' then P.ConnectCom(AnsiString(Kv.Values['arg0']), StrToInt(Kv.Values['arg1']))
      else if Call = 'parallel' then P.ConnectLpt(AnsiString(Kv.Values['arg0']))
      else if Call = 'usb' then P.ConnectUsb(AnsiString(Kv.Values['arg0']))
      else if Call = 'spooler' then P.ConnectQueue(AnsiString(Kv.Values['arg0']))
      else if Call = 'send_without_connection' then
      begin
        try P.ConnectCom('COM97', 9600); except on EPosioError do ; end;  { leaves no connection }
        P.Send(#$1b'@');
      end
      else if Call = 'list' then
      begin
        Names := PosioList(Kv.Values['arg0']);
        Detail := Kv.Values['arg0'] + ': ' + string.Join(' ', Names);
        if (Kv.Values['contains'] <> '') and (Pos(' ' + Kv.Values['contains'] + ' ', ' ' + string.Join(' ', Names) + ' ') = 0) then
          Detail := 'lacks ' + Kv.Values['contains'] + '; ' + Detail + ' FAIL';
        Exit;
      end
      else if Call = 'settings' then
      begin
        FillChar(D, SizeOf(D), 0);
        setDCB(@D, PWideChar(WideString(Kv.Values['arg0'])));
        for I := 0 to Kv.Count - 1 do
          if Copy(Kv.Names[I], 1, 4) = 'dcb.' then
            if DcbField(D, Copy(Kv.Names[I], 5, 99)) <> StrToInt(Kv.ValueFromIndex[I]) then
              Detail := Detail + Format(' %s=%d FAIL', [Kv.Names[I], DcbField(D, Copy(Kv.Names[I], 5, 99))]);
        Exit;
      end
      else if Call = 'dots' then
      begin
        Pixels := TStringList.Create;
        Pixels.CommaText := Kv.Values['pixels'];
        SetLength(Px, Pixels.Count);
        for I := 0 to Pixels.Count - 1 do Px[I] := StrToInt64(Pixels[I]);
        W := StrToInt(Kv.Values['width']);
        H := Pixels.Count div W;
        Pixels.Free;
        Bmp := CreateBitmap(W, H, 1, 32, @Px[0]);
        GetObject(Bmp, SizeOf(Info), @Info);
        SetLength(Plane, W * H);
        if toSingleColorData(Bmp, @Info, @Plane[0]) <> 1 then Detail := 'toSingleColorData gave 0 FAIL'
        else if Hex(Plane) <> Kv.Values['plane'] then Detail := 'plane ' + Hex(Plane) + ' FAIL';
        DeleteObject(Bmp);
        Exit;
      end
      else if Call = 'status' then
      begin
        P.ConnectNet(AnsiString(Kv.Values['arg0']), StrToInt(Kv.Values['arg1']));
        St := P.ReadStatus(StrToIntDef(Kv.Values['timeout_ms'], 0));
        Detail := Format('online %s, paper out %s', [PosioPartText[St.Online], PosioPartText[St.PaperOut]])
          + StatusWrong(St, Kv, 'status');
        Exit;
      end
      else if Call = 'job' then
      begin
        P.ConnectNet(AnsiString(Kv.Values['arg0']), StrToInt(Kv.Values['arg1']));
        Job := P.SendJob(Unhex(Kv.Values['send']), Kv.Values['check_first'] = 'True', StrToIntDef(Kv.Values['timeout_ms'], 0));
        Result := Job.CodeName;
        Detail := Format('%s, %d bytes in %d ms', [PosioOutcomeText[Job.Outcome], Job.BytesSent, Job.ElapsedMs])
          + StatusWrong(Job.Before, Kv, 'before');
        if OutcomeNames[Job.Outcome] <> Kv.Values['outcome'] then Detail := Detail + ' want ' + Kv.Values['outcome'] + ' FAIL';
        if (Kv.Values['bytes_sent'] <> '') and (IntToStr(Job.BytesSent) <> Kv.Values['bytes_sent']) then
          Detail := Detail + ' bytes FAIL';
        Exit;
      end
      else if Call = 'scramble' then
      begin
        Text := AnsiString(Kv.Values['arg0']);
        SetLength(Data, Length(Text) + 2);
        Move(Text[1], Data[0], Length(Text));
        N := SimpleEncry(@Data[0], Length(Text));
        if (N <> Length(Text) + 2) or CompareMem(@Data[0], @Text[1], Length(Text)) then Detail := 'SimpleEncry FAIL';
        N := SimpleDecry(@Data[0], Length(Text) + 2);
        if (N <> Length(Text)) or not CompareMem(@Data[0], @Text[1], Length(Text)) then Detail := 'SimpleDecry FAIL';
        Exit;
      end
      else raise Exception.Create('unknown call ' + Call);
      if Kv.Values['send'] <> '' then P.Send(Unhex(Kv.Values['send']));
      if Kv.Values['query'] <> '' then
      begin
        Answer := P.Query(Unhex(Kv.Values['query']), 64);
        Detail := 'answer ' + Hex(Answer);
        if Hex(Answer) <> Kv.Values['answer'] then Detail := Detail + ' FAIL';
      end;
    except
      on E: EPosioError do
      begin
        Result := E.CodeName;
        Detail := E.Message;
        if Kv.IndexOfName('last_error.call') >= 0 then
          if not E.HasDetail or (E.Detail.Call <> Kv.Values['last_error.call'])
             or ((Kv.Values['last_error.os_error'] <> '') and (IntToStr(E.Detail.OsError) <> Kv.Values['last_error.os_error']))
             or (Pos(Kv.Values['last_error.step'], E.Detail.Step) = 0)
             or ((E.Detail.OsError <> 0) and (E.Detail.Message = '')) then
            Detail := Detail + ' (the library''s record is not the table''s) FAIL';
      end;
    end;
  finally
    P.Free;
  end;
end;

procedure RunCases(const Path: string);
var
  Lines, Kv: TStringList;
  Fields: TArray<string>;
  I, J: Integer;
  Got, Detail: string;
begin
  Lines := TStringList.Create;
  Kv := TStringList.Create;
  try
    Lines.LoadFromFile(Path);
    for I := 0 to Lines.Count - 1 do
    begin
      Fields := Lines[I].Split([#9]);
      Kv.Clear;
      for J := 2 to High(Fields) do Kv.Add(Fields[J]);
      Got := RunCase(Fields[0], Kv, Detail);
      Check((Got = Kv.Values['expect']) and (Pos('FAIL', Detail) = 0),
        Format('%s (%s; want %s) %s', [Fields[1], Got, Kv.Values['expect'], Detail]));
    end;
  finally
    Kv.Free;
    Lines.Free;
  end;
end;

const
  Calls = 1000000;
var
  I, Ok: Integer;
  T0: UInt64;
begin
  WriteLn(Format('layout %-24s %-22s %6s %6s', ['record (' + {$IFDEF CPU64}'x64'{$ELSE}'x86'{$ENDIF} + ')', 'field', 'pascal', 'C']));
  CheckLayouts(LayoutRow);
  Check(True, 'layouts printed above (a differing place fails on its own line)');
  Ok := 0;
  T0 := GetTickCount64;
  for I := 1 to Calls do
    if wcharIsDigit(WideChar(Ord('0') + I mod 10)) = 1 then Inc(Ok);
  Check(Ok = Calls, Format('loop: %d calls of wcharIsDigit ended normally, %d gave 1 (%d ms)', [Calls, Ok, GetTickCount64 - T0]));
  if ParamCount > 0 then RunCases(ParamStr(1));
  WriteLn(Format('%d passed, %d failed', [Passed, Failed]));
  if Failed > 0 then Halt(1);
end.
