{ posio for Delphi and Free Pascal (Delphi mode), 32- and 64-bit Windows.

  The raw layer (posio_api.inc, posio_impl.inc) is generated from the C
  headers: one external per export, each with its calling convention, and
  the records of both architectures with their padding stated. Records are
  always passed by pointer: a const record parameter of a cdecl import goes
  by value on i386 in Free Pascal, which the library would read as garbage.

  The class below is the small idiomatic layer. The library records one
  connection per process: a Connect call probes the printer and records it;
  each Send or Query opens it, makes one transfer and closes it again. }
unit posio;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

uses SysUtils;

{$I posio_api.inc}

type
  { The library's record of the calling thread's last failing call
    (POSIO_GetLastError): the export, the step that failed, the system's
    error number of that step and its message. }
  TPosioLastError = record
    Code: Int32;         { the failing call's result; POSIO_ERROR_NO_CODE for a call without codes }
    Call: string;        { VARO_NetConnect }
    Step: string;        { connect to 192.0.2.1:9100 }
    OsError: UInt32;     { GetLastError or WSAGetLastError of that step, 0 if none }
    Message: string;     { the system's message for OsError }
  end;

  { A result code of the library, with its name and sentence from posio/result.h,
    and what the library recorded of the failure where it recorded it. }
  EPosioError = class(Exception)
  private
    FCode: Int32;
    FCodeName: string;
    FHasDetail: Boolean;
    FDetail: TPosioLastError;
  public
    constructor CreateCode(const Call: string; ACode: Int32);
    property Code: Int32 read FCode;
    property CodeName: string read FCodeName;
    { True when Detail is the record of this failure. }
    property HasDetail: Boolean read FHasDetail;
    property Detail: TPosioLastError read FDetail;
  end;

  { A part of a status: not answered (no source that tells it answered), no or yes. }
  TPosioPart = (ppNotAnswered, ppNo, ppYes);

  { The decoded status (PosioStatus in posio/status.h tells each source). }
  TPosioPrinterStatus = record
    Answered: UInt32;    { POSIO_ANSWER_* bits }
    Online, CoverOpen, PaperNearEnd, PaperOut, PaperFeedButton, DrawerPin3,
    RecoverableError, UnrecoverableError, AutoCutterError, Paused: TPosioPart;
    Raw: array[0..3] of Byte;  { the answers to DLE EOT 1-4 }
    QueueStatus, QueueAttributes, UsbPortStatus: UInt32;
  end;

  { What became of a job, in the order of POSIO_JOB_*. }
  TPosioJobOutcome = (joPrinted, joSentUnconfirmed, joNotSent, joStopped, joNoAnswer, joLinkError);

  TPosioJobResult = record
    Outcome: TPosioJobOutcome;
    Code: Int32;         { the call's result: RC_OK only when printed and confirmed }
    CodeName: string;    { its name in result.h, '' for RC_OK }
    BytesSent, JobId, ElapsedMs: UInt32;
    Before, After: TPosioPrinterStatus;
  end;

  TPosioPrinter = class
  public
    procedure ConnectNet(const Address: AnsiString; Port: Word);
    procedure ConnectCom(const PortName: AnsiString; Baud: UInt32); overload;
    procedure ConnectCom(const PortName: AnsiString; const Settings: TComParam); overload;
    procedure ConnectLpt(const PortName: AnsiString);
    procedure ConnectQueue(const PrinterName: AnsiString);
    procedure ConnectUsb(const DevicePath: AnsiString);
    procedure Send(const Data: array of Byte); overload;
    procedure Send(const Data: RawByteString); overload;
    { Sends Query and returns the answer, at most Capacity bytes of it. }
    function Query(const Query: array of Byte; Capacity: Integer = 64): TBytes;
    { Reads the status within TimeoutMs in all (0: the library's 2 s). A
      printer that answers nothing gives ppNotAnswered parts, no exception. }
    function ReadStatus(TimeoutMs: UInt32 = 0): TPosioPrinterStatus;
    { Sends a job and finds out what became of it within TimeoutMs in all
      (0: 30 s); with CheckFirst nothing is sent to a printer that is out of
      paper, open, offline or in error. Every outcome is returned, none raised. }
    function SendJob(const Data: array of Byte; CheckFirst: Boolean = False; TimeoutMs: UInt32 = 0): TPosioJobResult;
  end;

const
  PosioPartText: array[TPosioPart] of string = ('not answered', 'no', 'yes');
  PosioOutcomeText: array[TPosioJobOutcome] of string =
    ('printed', 'sent, not confirmed', 'not sent', 'stopped during the job', 'no answer', 'link error');

{ The calling thread's record; False when none of its calls has failed. }
function PosioReadLastError(out E: TPosioLastError): Boolean;

{ Raises EPosioError unless Code is RC_OK. }
procedure PosioCheck(const Call: string; Code: Int32);
{ A host list of the library (serial, parallel, printers, usb) as names. }
function PosioList(const Kind: string): TArray<string>;

implementation

uses Windows;

{$I posio_impl.inc}

function PosioReadLastError(out E: TPosioLastError): Boolean;
var
  R: TPosioError;
begin
  FillChar(R, SizeOf(R), 0);
  R.size := SizeOf(R);
  Result := (POSIO_GetLastError(@R) <> 0) and (R.result <> 0);
  E.Code := R.result;
  E.OsError := R.osError;
  E.Call := string(AnsiString(PAnsiChar(@R.call[0])));
  E.Step := string(AnsiString(PAnsiChar(@R.step[0])));
  E.Message := Trim(string(WideString(PWideChar(@R.message[0]))));
end;

constructor EPosioError.CreateCode(const Call: string; ACode: Int32);
var
  Meaning, Text: string;
begin
  { Read first: nothing below may call the library before it. }
  FHasDetail := PosioReadLastError(FDetail) and (FDetail.Code = ACode);
  if not PosioResultText(ACode, FCodeName, Meaning) then
  begin
    FCodeName := '';
    Meaning := 'result code ' + IntToStr(ACode);
  end;
  Text := Format('%s: %s (%s, %d)', [Call, Meaning, FCodeName, ACode]);
  if FHasDetail then
  begin
    Text := Text + '; ' + FDetail.Call;
    if FDetail.Step <> '' then Text := Text + ': ' + FDetail.Step;
    if FDetail.OsError <> 0 then Text := Text + Format(' (OS error %d: %s)', [FDetail.OsError, FDetail.Message]);
  end;
  inherited Create(Text);
  FCode := ACode;
end;

function PartOf(V: Int32): TPosioPart;
begin
  if V = POSIO_YES then Result := ppYes
  else if V = POSIO_NO then Result := ppNo
  else Result := ppNotAnswered;
end;

function StatusOf(const S: TPosioStatus): TPosioPrinterStatus;
begin
  Result.Answered := S.answered;
  Result.Online := PartOf(S.online);
  Result.CoverOpen := PartOf(S.coverOpen);
  Result.PaperNearEnd := PartOf(S.paperNearEnd);
  Result.PaperOut := PartOf(S.paperOut);
  Result.PaperFeedButton := PartOf(S.paperFeedButton);
  Result.DrawerPin3 := PartOf(S.drawerPin3);
  Result.RecoverableError := PartOf(S.recoverableError);
  Result.UnrecoverableError := PartOf(S.unrecoverableError);
  Result.AutoCutterError := PartOf(S.autoCutterError);
  Result.Paused := PartOf(S.paused);
  Move(S.raw[0], Result.Raw[0], 4);
  Result.QueueStatus := S.queueStatus;
  Result.QueueAttributes := S.queueAttributes;
  Result.UsbPortStatus := S.usbPortStatus;
end;

function TPosioPrinter.ReadStatus(TimeoutMs: UInt32): TPosioPrinterStatus;
var
  S: TPosioStatus;
  Code: Int32;
begin
  FillChar(S, SizeOf(S), 0);
  S.size := SizeOf(S);
  Code := POSIO_ReadStatus(@S, TimeoutMs);
  if Code <> POSIO_RC_NO_ANSWER then PosioCheck('POSIO_ReadStatus', Code);
  Result := StatusOf(S);
end;

function TPosioPrinter.SendJob(const Data: array of Byte; CheckFirst: Boolean; TimeoutMs: UInt32): TPosioJobResult;
var
  J: TPosioJob;
  D: PByte;
  Flags: UInt32;
  Meaning: string;
begin
  FillChar(J, SizeOf(J), 0);
  J.size := SizeOf(J);
  D := nil;
  if Length(Data) > 0 then D := @Data[0];
  Flags := 0;
  if CheckFirst then Flags := POSIO_JOB_CHECK_FIRST;
  Result.Code := POSIO_SendJob(D, Length(Data), Flags, TimeoutMs, @J);
  if J.outcome <= Ord(High(TPosioJobOutcome)) then Result.Outcome := TPosioJobOutcome(J.outcome)
  else Result.Outcome := joLinkError;
  Result.CodeName := '';
  if Result.Code <> RC_OK then PosioResultText(Result.Code, Result.CodeName, Meaning);
  Result.BytesSent := J.bytesSent;
  Result.JobId := J.jobId;
  Result.ElapsedMs := J.elapsedMs;
  Result.Before := StatusOf(J.statusBefore);
  Result.After := StatusOf(J.statusAfter);
end;

procedure PosioCheck(const Call: string; Code: Int32);
begin
  if Code <> RC_OK then
    raise EPosioError.CreateCode(Call, Code);
end;

procedure TPosioPrinter.ConnectNet(const Address: AnsiString; Port: Word);
begin
  PosioCheck('VARO_NetConnect', VARO_NetConnect(PAnsiChar(Address), Port));
end;

procedure TPosioPrinter.ConnectCom(const PortName: AnsiString; Baud: UInt32);
begin
  PosioCheck('VARO_ComConnect', VARO_ComConnect(PAnsiChar(PortName), Baud));
end;

procedure TPosioPrinter.ConnectCom(const PortName: AnsiString; const Settings: TComParam);
var
  P: TComParam;
begin
  P := Settings;
  PosioCheck('VARO_ComConnect2', VARO_ComConnect2(PAnsiChar(PortName), @P));
end;

procedure TPosioPrinter.ConnectLpt(const PortName: AnsiString);
begin
  PosioCheck('VARO_LptConnect', VARO_LptConnect(PAnsiChar(PortName)));
end;

procedure TPosioPrinter.ConnectQueue(const PrinterName: AnsiString);
begin
  PosioCheck('VARO_DrvConnect', VARO_DrvConnect(PAnsiChar(PrinterName)));
end;

procedure TPosioPrinter.ConnectUsb(const DevicePath: AnsiString);
begin
  PosioCheck('VARO_UsbConnect', VARO_UsbConnect(PAnsiChar(DevicePath)));
end;

procedure TPosioPrinter.Send(const Data: array of Byte);
begin
  if Length(Data) > 0 then
    PosioCheck('VARO_SendCmd', VARO_SendCmd(@Data[0], Length(Data)));
end;

procedure TPosioPrinter.Send(const Data: RawByteString);
begin
  if Length(Data) > 0 then
    PosioCheck('VARO_SendCmd', VARO_SendCmd(PByte(PAnsiChar(Data)), Length(Data)));
end;

function TPosioPrinter.Query(const Query: array of Byte; Capacity: Integer): TBytes;
var
  N: UInt32;
  Q: PByte;
begin
  SetLength(Result, Capacity + 1);  { +1: a capacity of 0 still has an address }
  N := Capacity;
  Q := nil;
  if Length(Query) > 0 then
    Q := @Query[0];
  PosioCheck('VARO_QueryCmd', VARO_QueryCmd(Q, Length(Query), @Result[0], @N));
  SetLength(Result, N);
end;

function PosioList(const Kind: string): TArray<string>;
var
  Buf: array[0..POSIO_HOST_LIST_BYTES - 1] of AnsiChar;
  Count, I, At: Int32;
  Call: string;
  Wide: array[0..POSIO_HOST_LIST_BYTES - 1] of WideChar;
  N: Integer;
begin
  FillChar(Buf, SizeOf(Buf), 0);
  Count := 0;
  Call := 'get' + Kind;
  if Kind = 'serial' then PosioCheck('getSerialPorts', getSerialPorts(@Buf[0], @Count))
  else if Kind = 'parallel' then PosioCheck('getParallelPorts', getParallelPorts(@Buf[0], @Count))
  else if Kind = 'printers' then PosioCheck('getLocalPrinters', getLocalPrinters(@Buf[0], @Count))
  else if Kind = 'usb' then PosioCheck('getUsbPrinters', getUsbPrinters(@Buf[0], @Count))
  else raise EArgumentException.Create('PosioList: no host list ' + Kind);
  SetLength(Result, Count);
  At := 0;
  for I := 0 to Count - 1 do
  begin
    { Names are NUL-separated, in code page 936. }
    N := MultiByteToWideChar(936, 0, @Buf[At], StrLen(PAnsiChar(@Buf[At])), @Wide[0], Length(Wide));
    SetString(Result[I], PWideChar(@Wide[0]), N);
    Inc(At, StrLen(PAnsiChar(@Buf[At])) + 1);
  end;
end;

end.
