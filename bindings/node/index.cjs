'use strict';
// posio for Node.js on Windows: the idiomatic layer over the generated raw
// layer (raw.cjs). The package carries both DLLs and loads the one of the
// running Node (prebuilds/win32-ia32, prebuilds/win32-x64).
//
// The library records one connection per process: a connect call probes
// the printer and records it; each send or query opens it, makes one
// transfer and closes it again. Send, query, the status read and the job
// are blocking, bounded calls: here they run on a worker thread of the
// package (calls.cjs) and return promises, so the event loop goes on
// meanwhile.
const path = require('path');
const { Worker } = require('worker_threads');

if (process.platform !== 'win32' || !['ia32', 'x64'].includes(process.arch)) {
  // The package declares no os or cpu, so that a build machine of another
  // kind can install it for a Windows program; it runs on Windows only.
  throw new Error(`posio: posio.dll is for 32- and 64-bit Windows, not ${process.platform} ${process.arch}`);
}
const koffi = require('koffi');
const rawmod = require('./raw.cjs');

const dllPath = process.env.POSIO_DLL || path.join(__dirname, 'prebuilds', `win32-${process.arch}`, 'posio.dll');
const raw = rawmod.load(koffi, dllPath);
const { lastError } = require('./calls.cjs');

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

function describe(d) {
  let s = d.call + (d.step ? `: ${d.step}` : '');
  if (d.osError) s += ` (OS error ${d.osError}${d.message ? ': ' + d.message : ''})`;
  return s;
}

/**
 * A result code of the library with its name and sentence (posio/result.h),
 * and in detail what the library recorded of the failure (call, step,
 * osError, message), null when it recorded none for this code.
 */
class PosioError extends Error {
  constructor(call, code, detail = null) {
    const [name, meaning] = rawmod.results[code] || ['', `result code ${code}`];
    super(`${call}: ${meaning} (${name}, ${code})${detail ? '; ' + describe(detail) : ''}`);
    this.name = 'PosioError';
    this.call = call;
    this.code = name;      // RC_NET_CONNECT
    this.value = code;     // 769
    this.meaning = meaning;
    this.detail = detail;
  }
}

/** Throws for a result other than 0; call it right after the call, on the same thread. */
function check(call, rc, detail) {
  if (rc === 0) return;
  if (detail === undefined) detail = lastError(raw);
  throw new PosioError(call, rc, detail && detail.code === rc ? detail : null);
}

// The worker that makes the blocking calls; it keeps the process alive
// only while a call is under way.
let worker = null, nextId = 1;
const pending = new Map();
function callAsync(name, args) {
  if (!worker) {
    worker = new Worker(path.join(__dirname, 'calls.cjs'), { workerData: { posioCalls: true, dllPath } });
    worker.unref();
    worker.on('message', ({ id, rc, args: out, error, detail }) => {
      const p = pending.get(id);
      pending.delete(id);
      if (pending.size === 0) worker.unref();
      if (error !== null) p.reject(new Error(`${p.name}: ${error}`));
      else p.resolve({ rc, args: out, detail });
    });
  }
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { name, resolve, reject });
    worker.ref();
    worker.postMessage({ id, name, args });
  });
}
const asBuffer = (u8) => Buffer.from(u8.buffer, u8.byteOffset, u8.byteLength);

/** A part of a status: true, false, or null where no source that tells it answered. */
const part = (v) => (v === rawmod.constants.POSIO_YES ? true : v === rawmod.constants.POSIO_NO ? false : null);
const PARTS = ['online', 'coverOpen', 'paperNearEnd', 'paperOut', 'paperFeedButton', 'drawerPin3',
  'recoverableError', 'unrecoverableError', 'autoCutterError', 'paused'];
function statusOf(s) {
  const out = { answered: s.answered };
  for (const p of PARTS) out[p] = part(s[p]);
  out.raw = Buffer.from(s.raw);
  out.queueStatus = s.queueStatus;
  out.queueAttributes = s.queueAttributes;
  out.usbPortStatus = s.usbPortStatus;
  return out;
}
const OUTCOMES = ['printed', 'sent-unconfirmed', 'not-sent', 'stopped', 'no-answer', 'link-error'];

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
    const { rc, detail } = await callAsync('VARO_SendCmd', [bytes, bytes.length]);
    check('VARO_SendCmd', rc, detail);
  }

  /** Sends query and resolves to the answer, at most capacity bytes. */
  async query(query, capacity = 64) {
    const q = Buffer.from(query);
    const answer = Buffer.alloc(capacity + 1); // +1: a capacity of 0 still has an address
    const { rc, args, detail } = await callAsync('VARO_QueryCmd', [q.length ? q : null, q.length, answer, [capacity]]);
    check('VARO_QueryCmd', rc, detail);
    return asBuffer(args[2]).subarray(0, args[3][0]);
  }

  /**
   * Reads the printer's status within timeoutMs in all (0: the library's
   * 2 s). Each part is true, false or null (not answered); a printer that
   * answers nothing gives nulls only, not an error.
   */
  async readStatus(timeoutMs = 0) {
    const { rc, args, detail } = await callAsync('POSIO_ReadStatus', [{ size: koffi.sizeof('PosioStatus') }, timeoutMs]);
    if (rc !== rawmod.constants.POSIO_RC_NO_ANSWER) check('POSIO_ReadStatus', rc, detail);
    return statusOf(args[0]);
  }

  /**
   * Sends a job and finds out what became of it within timeoutMs in all
   * (0: the library's 30 s); with checkFirst nothing is sent to a printer
   * that is out of paper, open, offline or in error. Resolves to the job
   * with every outcome: outcome ('printed', 'sent-unconfirmed', 'not-sent',
   * 'stopped', 'no-answer', 'link-error'), error (a PosioError, null only
   * when printed and confirmed), bytesSent, jobId, elapsedMs, before, after.
   */
  async sendJob(data, { checkFirst = false, timeoutMs = 0 } = {}) {
    const bytes = Buffer.from(data);
    const flags = checkFirst ? rawmod.constants.POSIO_JOB_CHECK_FIRST : 0;
    const { rc, args, detail } = await callAsync('POSIO_SendJob',
      [bytes.length ? bytes : null, bytes.length, flags, timeoutMs, { size: koffi.sizeof('PosioJob') }]);
    const j = args[4];
    let error = null;
    try { check('POSIO_SendJob', rc, detail); } catch (e) { error = e; }
    return {
      outcome: OUTCOMES[j.outcome] || `outcome ${j.outcome}`, printed: rc === 0, error,
      bytesSent: j.bytesSent, jobId: j.jobId, elapsedMs: j.elapsedMs,
      before: statusOf(j.statusBefore), after: statusOf(j.statusAfter),
    };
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

/** The calling (main) thread's record of its last failing call, or null; clearLastError() forgets it. */
const readLastError = () => lastError(raw);
const clearLastError = () => raw.POSIO_ClearLastError();

module.exports = { Printer, PosioError, readLastError, clearLastError, list, applySettings, dots, search, raw, results: rawmod.results, constants: rawmod.constants, version: rawmod.version };
