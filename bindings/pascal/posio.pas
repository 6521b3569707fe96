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
  { A result code of the library, with its name and sentence from posio/result.h. }
  EPosioError = class(Exception)
  private
    FCode: Int32;
    FCodeName: string;
  public
    constructor CreateCode(const Call: string; ACode: Int32);
    property Code: Int32 read FCode;
    property CodeName: string read FCodeName;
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
  end;

{ Raises EPosioError unless Code is RC_OK. }
procedure PosioCheck(const Call: string; Code: Int32);
{ A host list of the library (serial, parallel, printers, usb) as names. }
function PosioList(const Kind: string): TArray<string>;

implementation

uses Windows;

{$I posio_impl.inc}

constructor EPosioError.CreateCode(const Call: string; ACode: Int32);
var
  Meaning: string;
begin
  if not PosioResultText(ACode, FCodeName, Meaning) then
  begin
    FCodeName := '';
    Meaning := 'result code ' + IntToStr(ACode);
  end;
  inherited CreateFmt('%s: %s (%s, %d)', [Call, Meaning, FCodeName, ACode]);
  FCode := ACode;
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
