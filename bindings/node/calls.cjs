'use strict';
// The library's blocking calls (send, query, status, job) run here, one
// after another on a worker thread of the package's own, so that the event
// loop goes on meanwhile and the library's record of a failure (kept per
// thread, POSIO_GetLastError) is read on the thread that made the call.
const { isMainThread, parentPort, workerData } = require('worker_threads');

/** The calling thread's record of its last failing call, or null. */
function lastError(raw) {
  const r = { size: 700 };
  if (raw.POSIO_GetLastError(r) === 0 || !r.result) return null;
  const text = (bytes) => {
    const b = Buffer.from(bytes);
    const end = b.indexOf(0);
    return b.subarray(0, end < 0 ? b.length : end).toString('latin1');
  };
  const m = Buffer.from(r.message.buffer, r.message.byteOffset, r.message.byteLength).toString('utf16le');
  return {
    code: r.result, call: text(r.call), step: text(r.step), osError: r.osError,
    message: m.slice(0, m.indexOf('\0') < 0 ? m.length : m.indexOf('\0')).trim(),
  };
}

if (!isMainThread && workerData && workerData.posioCalls) {
  const koffi = require('koffi');
  const raw = require('./raw.cjs').load(koffi, workerData.dllPath);
  parentPort.on('message', ({ id, name, args }) => {
    let rc, error = null;
    try { rc = raw[name](...args); } catch (e) { error = String(e && e.message); }
    parentPort.postMessage({ id, rc, args, error, detail: rc ? lastError(raw) : null });
  });
}

module.exports = { lastError };
