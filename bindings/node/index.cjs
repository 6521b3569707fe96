'use strict';
// posio for Node.js on Windows: the idiomatic layer over the generated raw
// layer (raw.cjs). The package carries both DLLs and loads the one of the
// running Node (prebuilds/win32-ia32, prebuilds/win32-x64).
//
// The library records one connection per process: a connect call probes
// the printer and records it; each send or query opens it, makes one
// transfer and closes it again. Send and query are blocking, bounded calls:
// here they run on koffi's worker threads and return promises, so the event
// loop goes on meanwhile.
const path = require('path');

if (process.platform !== 'win32' || !['ia32', 'x64'].includes(process.arch)) {
  // The package declares no os or cpu, so that a build machine of another
  // kind can install it for a Windows program; it runs on Windows only.
  throw new Error(`posio: posio.dll is for 32- and 64-bit Windows, not ${process.platform} ${process.arch}`);
}
const koffi = require('koffi');
const rawmod = require('./raw.cjs');

const dllPath = process.env.POSIO_DLL || path.join(__dirname, 'prebuilds', `win32-${process.arch}`, 'posio.dll');
const raw = rawmod.load(koffi, dllPath);

const kernel32 = koffi.load('kernel32.dll');
const WideCharToMultiByte = kernel32.func('__stdcall', 'WideCharToMultiByte', 'int',
  ['uint32_t', 'uint32_t', 'const char16_t *', 'int', 'void *', 'int', 'void *', 'void *']);
const MultiByteToWideChar = kernel32.func('__stdcall', 'MultiByteToWideChar', 'int',
  ['uint32_t', 'uint32_t', 'void *', 'int', 'void *', 'int']);
const CP_ACP = 0;
const CP_HOSTS = 936; // the code page of the host lists

/** text as NUL-terminated bytes of the system code page, as the library's narrow parameters take it */
function ansi(text) {
  const n = WideCharToMultiByte(CP_ACP, 0, text, text.length, null, 0, null, null);
  const out = Buffer.alloc(n + 1);
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, text.length, out, n, null, null);
  return out;
}

function decode(codePage, bytes) {
  if (bytes.length === 0) return '';
  const n = MultiByteToWideChar(codePage, 0, bytes, bytes.length, null, 0);
  const wide = Buffer.alloc(2 * n);
  MultiByteToWideChar(codePage, 0, bytes, bytes.length, wide, n);
  return wide.toString('utf16le');
}

/** A result code of the library with its name and sentence (posio/result.h). */
class PosioError extends Error {
  constructor(call, code) {
    const [name, meaning] = rawmod.results[code] || ['', `result code ${code}`];
    super(`${call}: ${meaning} (${name}, ${code})`);
    this.name = 'PosioError';
    this.call = call;
    this.code = name;      // RC_NET_CONNECT
    this.value = code;     // 769
    this.meaning = meaning;
  }
}

function check(call, rc) {
  if (rc !== 0) throw new PosioError(call, rc);
}

function callAsync(fn, args) {
  return new Promise((resolve, reject) => {
    fn.async(...args, (err, rc) => (err ? reject(err) : resolve(rc)));
  });
}

class Printer {
  connectNet(address, port = 9100) { check('VARO_NetConnect', raw.VARO_NetConnect(ansi(address), port)); return this; }
  connectCom(port, baud = 9600) { check('VARO_ComConnect', raw.VARO_ComConnect(ansi(port), baud)); return this; }
  connectComParams(port, settings) { check('VARO_ComConnect2', raw.VARO_ComConnect2(ansi(port), settings)); return this; }
  connectLpt(port) { check('VARO_LptConnect', raw.VARO_LptConnect(ansi(port))); return this; }
  connectQueue(printerName) { check('VARO_DrvConnect', raw.VARO_DrvConnect(ansi(printerName))); return this; }
  connectUsb(devicePath = '') { check('VARO_UsbConnect', raw.VARO_UsbConnect(ansi(devicePath))); return this; }

  /** Sends the bytes unchanged; resolves when they are out. */
  async send(data) {
    const bytes = Buffer.from(data);
    if (bytes.length === 0) return;
    check('VARO_SendCmd', await callAsync(raw.VARO_SendCmd, [bytes, bytes.length]));
  }

  /** Sends query and resolves to the answer, at most capacity bytes. */
  async query(query, capacity = 64) {
    const q = Buffer.from(query);
    const answer = Buffer.alloc(capacity + 1); // +1: a capacity of 0 still has an address
    const length = [capacity];
    check('VARO_QueryCmd', await callAsync(raw.VARO_QueryCmd, [q.length ? q : null, q.length, answer, length]));
    return answer.subarray(0, length[0]);
  }
}

const listCalls = {
  serial: 'getSerialPorts', parallel: 'getParallelPorts', printers: 'getLocalPrinters', usb: 'getUsbPrinters',
};

/** A host list of the library as an array of names: 'serial', 'parallel', 'printers' or 'usb'. */
function list(kind) {
  const call = listCalls[kind];
  if (!call) throw new TypeError(`no host list "${kind}"`);
  const buf = Buffer.alloc(rawmod.constants.POSIO_HOST_LIST_BYTES);
  const count = [0];
  check(call, raw[call](buf, count));
  const names = [];
  for (let at = 0; names.length < count[0] && at < buf.length;) {
    let end = buf.indexOf(0, at);
    if (end < 0) end = buf.length;
    names.push(decode(CP_HOSTS, buf.subarray(at, end)));
    at = end + 1;
  }
  return names;
}

/** Applies a serial settings text ("9600,e,8,1": baud rate and parity) to a DCB object. */
function applySettings(dcb, text) {
  raw.setDCB(dcb, text);
  return dcb;
}

/** Dithers a GDI bitmap handle (1, 24 or 32 bits per pixel) into one byte per pixel, 1 where a dot prints. */
function dots(bitmap) {
  const gdi32 = koffi.load('gdi32.dll');
  const GetObjectW = gdi32.func('__stdcall', 'GetObjectW', 'int', ['void *', 'int', '_Out_ BITMAP *']);
  const info = {};
  if (!GetObjectW(bitmap, koffi.sizeof('BITMAP'), info)) throw new TypeError('not a bitmap handle');
  const out = Buffer.alloc(info.bmWidth * info.bmHeight + 1);
  if (raw.toSingleColorData(bitmap, info, out) !== 1) {
    throw new Error(`toSingleColorData: a bitmap of ${info.bmBitsPixel} bits per pixel cannot be converted`);
  }
  return out.subarray(0, out.length - 1);
}

// ---- the network search -------------------------------------------------
// The library delivers each reply as a window message to the window whose
// handle a variable of the host holds (kept for the rest of the process).
// Here: a message-only window of this thread, pumped from a timer while a
// search runs.
let searchWindow = null;
let searchFound = null;
function searchSetup() {
  if (searchWindow) return;
  const user32 = koffi.load('user32.dll');
  const WndProc = koffi.proto('__stdcall', 'PosioWndProc', 'intptr_t', ['void *', 'uint32_t', 'uintptr_t', 'void *']);
  const RegisterClassW = user32.func('__stdcall', 'RegisterClassW', 'uint16_t', ['void *']);
  const CreateWindowExW = user32.func('__stdcall', 'CreateWindowExW', 'void *',
    ['uint32_t', 'const char16_t *', 'const char16_t *', 'uint32_t', 'int', 'int', 'int', 'int', 'intptr_t', 'void *', 'void *', 'void *']);
  const DefWindowProcW = user32.func('__stdcall', 'DefWindowProcW', 'intptr_t', ['void *', 'uint32_t', 'uintptr_t', 'void *']);
  const PeekMessageW = user32.func('__stdcall', 'PeekMessageW', 'int', ['void *', 'void *', 'uint32_t', 'uint32_t', 'uint32_t']);
  const DispatchMessageW = user32.func('__stdcall', 'DispatchMessageW', 'intptr_t', ['void *']);
  const proc = koffi.register((hwnd, msg, wp, lp) => {
    if (msg === rawmod.constants.WM_NET_SEARCH_RESULT || msg === rawmod.constants.WM_NET_PRINTER_FOUND) {
      const rec = koffi.decode(lp, msg === rawmod.constants.WM_NET_SEARCH_RESULT ? 'SearchPrinterParamInfo' : 'PrinterEnetParamInfo');
      if (searchFound) searchFound.push(printerOf(rec));
      raw.ReleasePrinterParamInfo(lp);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }, koffi.pointer(WndProc));
  const ptr = koffi.sizeof('void *');
  const wc = Buffer.alloc(ptr === 8 ? 72 : 40); // WNDCLASSW
  const className = Buffer.from('posio-node-search\0', 'utf16le');
  koffi.encode(wc, ptr === 8 ? 8 : 4, 'void *', proc);
  koffi.encode(wc, ptr === 8 ? 64 : 36, 'void *', className);
  RegisterClassW(wc);
  const hwnd = CreateWindowExW(0, 'posio-node-search', '', 0, 0, 0, 0, 0, -3 /* HWND_MESSAGE */, null, null, null);
  // The variable the library reads at each delivery: memory that stays.
  searchWindow = { handle: koffi.alloc('void *', 1), hwnd, proc, className, wc, PeekMessageW, DispatchMessageW };
  koffi.encode(searchWindow.handle, 'void *', hwnd);
}

function text(bytes) {
  const b = Buffer.from(bytes);
  const end = b.indexOf(0);
  return b.subarray(0, end < 0 ? b.length : end).toString('latin1');
}

function printerOf(rec) {
  const mac = Array.from(rec.macAddr.slice(0, 6), (x) => x.toString(16).padStart(2, '0').toUpperCase()).join(':');
  return { mac, ip: text(rec.ipAddr), subnetMask: text(rec.subnetMask), gateway: text(rec.gateway), port: rec.port };
}

/** Broadcasts a search from localIp (default: the library's GetLocalIp) and resolves to the printers that answered within seconds. */
async function search({ localIp, seconds = 3 } = {}) {
  searchSetup();
  if (!localIp) {
    const w = Buffer.alloc(128);
    if (raw.GetLocalIp(w) !== 0) throw new Error('GetLocalIp: no local address');
    localIp = text(Buffer.from(w.toString('utf16le'), 'latin1'));
  }
  searchFound = [];
  if (raw.sendUDPDataSearchPrinter(searchWindow.handle, ansi(localIp), Buffer.from('SEARCH'), 6) !== 1) {
    throw new Error(`sendUDPDataSearchPrinter: the search could not be sent from ${localIp}`);
  }
  const msg = Buffer.alloc(48);
  const until = Date.now() + seconds * 1000;
  await new Promise((resolve) => {
    const timer = setInterval(() => {
      while (searchWindow.PeekMessageW(msg, searchWindow.hwnd, 0, 0, 1 /* PM_REMOVE */)) searchWindow.DispatchMessageW(msg);
      if (Date.now() >= until) { clearInterval(timer); resolve(); }
    }, 20);
  });
  const found = new Map(searchFound.map((p) => [p.mac, p]));
  searchFound = null;
  return [...found.values()];
}

module.exports = { Printer, PosioError, list, applySettings, dots, search, raw, results: rawmod.results, constants: rawmod.constants, version: rawmod.version };
