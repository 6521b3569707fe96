'use strict';
// The Node package under Wine (node --test): record layouts against the
// description, a million calls of a cheap export, and the shared case
// table (POSIO_CASES: bindings/tests/cases.json with its variables filled
// in by test.sh) through the idiomatic layer.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const koffi = require('koffi');
const posio = require('posio');

const { raw } = posio;

test('records: koffi sizes and offsets equal the description', () => {
  const rows = [`layout ${('record (' + raw.arch + ')').padEnd(24)} ${'field'.padEnd(22)} ${'koffi'.padStart(6)} ${'C'.padStart(6)}`];
  const bad = [];
  for (const [name, rec] of Object.entries(raw.layout)) {
    const size = koffi.sizeof(name);
    rows.push(`layout ${name.padEnd(24)} ${'(size)'.padEnd(22)} ${String(size).padStart(6)} ${String(rec.size).padStart(6)}`);
    if (size !== rec.size) bad.push(`${name}: size ${size}, C ${rec.size}`);
    const members = koffi.type(name).members;
    for (const [field, [storage, rel, want]] of Object.entries(rec.fields)) {
      const got = members[storage].offset + rel;
      rows.push(`layout ${''.padEnd(24)} ${field.padEnd(22)} ${String(got).padStart(6)} ${String(want).padStart(6)}`);
      if (got !== want) bad.push(`${name}.${field}: offset ${got}, C ${want}`);
    }
  }
  console.log(rows.join('\n'));
  assert.deepStrictEqual(bad, []);
});

test('the ES module entry gives the same objects', async () => {
  const esm = await import('posio');
  assert.strictEqual(esm.Printer, posio.Printer);
  assert.strictEqual(esm.default.PosioError, posio.PosioError);
});

test('a million calls of wcharIsDigit end normally', () => {
  const n = 1000000;
  const t0 = process.hrtime.bigint();
  let ok = 0;
  for (let i = 0; i < n; i++) ok += raw.wcharIsDigit(0x30 + (i % 10));
  assert.strictEqual(ok, n);
  console.log(`loop: ${n} calls of wcharIsDigit ended normally (${raw.arch}, ${(process.hrtime.bigint() - t0) / 1000000n} ms)`);
});

test('bit fields and union members through getField/setField', () => {
  const dcb = {};
  raw.setField(dcb, 'DCB', 'fDtrControl', 2);
  raw.setField(dcb, 'DCB', 'fOutX', 1);
  assert.strictEqual(dcb.BitsAt8, (2 << 4) | (1 << 8));
  assert.strictEqual(raw.getField(dcb, 'DCB', 'fDtrControl'), 2);
  const si = { dwOemId: 0 };
  raw.setField(si, 'SYSTEM_INFO', 'wReserved', 0xabcd);
  assert.strictEqual(si.dwOemId, 0xabcd0000);
});

const hex = (b) => Buffer.from(b).toString('hex');
const failedConnect = () => { try { new posio.Printer().connectCom('COM97', 9600); } catch (e) { /* leaves no connection */ } };

async function runCase(c) {
  const p = new posio.Printer();
  const connect = {
    net: () => p.connectNet(c.args[0], Number(c.args[1])),
    serial: () => p.connectCom(c.args[0], Number(c.args[1])),
    parallel: () => p.connectLpt(c.args[0]),
    usb: () => p.connectUsb(c.args[0]),
    spooler: () => p.connectQueue(c.args[0]),
    send_without_connection: failedConnect,
  };
  switch (c.call) {
    case 'list': {
      const names = posio.list(c.args[0]);
      if (c.contains) assert.ok(names.includes(c.contains), `${names} lacks ${c.contains}`);
      return `${c.args[0]}: ${names.join(' ')}`;
    }
    case 'settings': {
      const dcb = posio.applySettings({}, c.args[0]);
      for (const [field, want] of Object.entries(c.dcb)) assert.strictEqual(raw.getField(dcb, 'DCB', field), want, field);
      return '';
    }
    case 'dots': {
      const gdi32 = koffi.load('gdi32.dll');
      const CreateBitmap = gdi32.func('__stdcall', 'CreateBitmap', 'void *', ['int', 'int', 'uint32_t', 'uint32_t', 'void *']);
      const DeleteObject = gdi32.func('__stdcall', 'DeleteObject', 'int', ['void *']);
      const bm = CreateBitmap(c.width, c.pixels.length / c.width, 1, 32, Buffer.from(new Uint32Array(c.pixels).buffer));
      try { assert.strictEqual(hex(posio.dots(bm)), c.plane); } finally { DeleteObject(bm); }
      return '';
    }
    case 'scramble': {
      const text = Buffer.from(c.args[0]);
      const data = Buffer.concat([text, Buffer.alloc(2)]);
      assert.strictEqual(raw.SimpleEncry(data, text.length), text.length + 2);
      assert.notDeepStrictEqual(data.subarray(0, text.length), text);
      assert.strictEqual(raw.SimpleDecry(data, text.length + 2), text.length);
      assert.deepStrictEqual(data.subarray(0, text.length), text);
      return '';
    }
  }
  assert.ok(connect[c.call], `unknown call ${c.call}`);
  connect[c.call]();
  if (c.call === 'send_without_connection') await p.send([0x1b, 0x40]);
  if (c.send) await p.send(Buffer.from(c.send, 'hex'));
  if (c.query) {
    const answer = await p.query(Buffer.from(c.query, 'hex'), 64);
    assert.strictEqual(hex(answer), c.answer);
    return `answer ${hex(answer)}`;
  }
  return '';
}

const casesPath = process.env.POSIO_CASES;
test('the shared case table', { skip: !casesPath && 'POSIO_CASES not set' }, async (t) => {
  for (const c of JSON.parse(fs.readFileSync(casesPath, 'utf8')).cases) {
    await t.test(c.name, async () => {
      let detail;
      try {
        detail = await runCase(c);
      } catch (e) {
        if (!(e instanceof posio.PosioError)) throw e;
        assert.strictEqual(e.code, c.expect, e.message);
        assert.ok(e.meaning && e.value > 0);
        console.log(`case ok   ${c.name}: ${e.message}`);
        return;
      }
      assert.strictEqual(c.expect, undefined, `succeeded, want ${c.expect}`);
      console.log(`case ok   ${c.name} ${detail}`);
    });
  }
});

// The status cases of the shared table: a status read, a confirmed job, a
// paper-out refusal and the last error of a failed connect.
function statusWrong(status, want, answered) {
  const wrong = [];
  for (const [p, w] of Object.entries(want || {})) if (status[p] !== w) wrong.push(`${p} ${status[p]}, want ${w}`);
  if (answered) {
    const bits = answered.reduce((m, n) => m | posio.constants[n], 0);
    if (status.answered !== bits) wrong.push(`answered ${status.answered}, want ${bits}`);
  }
  return wrong;
}

test('the status cases of the shared table', { skip: !casesPath && 'POSIO_CASES not set' }, async (t) => {
  const cases = JSON.parse(fs.readFileSync(casesPath, 'utf8')).status_cases;
  assert.ok(cases.length > 0, 'the table has status cases');
  for (const c of cases) {
    await t.test(c.name, async () => {
      const p = new posio.Printer();
      let error = null;
      try { p.connectNet(c.args[0], Number(c.args[1])); } catch (e) { error = e; }
      if (error || c.call === 'net') {
        assert.ok(error instanceof posio.PosioError, `connected, want ${c.expect}`);
        assert.strictEqual(error.code, c.expect, error.message);
        const want = c.last_error, d = error.detail;
        if (want) {
          assert.ok(d, 'the library recorded the failure');
          assert.strictEqual(d.call, want.call);
          if (want.os_error !== undefined) assert.strictEqual(d.osError, want.os_error);
          assert.ok(d.step.includes(want.step), d.step);
          assert.ok(d.osError === 0 || d.message.length > 0, 'the system message');
        }
        console.log(`case ok   ${c.name}: ${error.message}`);
        return;
      }
      let wrong;
      if (c.call === 'status') {
        const s = await p.readStatus(c.timeout_ms || 0);
        wrong = statusWrong(s, c.status, c.answered);
        console.log(`case ${wrong.length ? 'FAIL' : 'ok  '} ${c.name}: ${JSON.stringify(s, (k, v) => (k === 'raw' ? undefined : v))}`);
      } else {
        assert.strictEqual(c.call, 'job');
        const job = await p.sendJob(Buffer.from(c.send, 'hex'), { checkFirst: !!c.check_first, timeoutMs: c.timeout_ms || 0 });
        wrong = statusWrong(job.before, c.before);
        const outcome = c.outcome.replace(/^POSIO_JOB_/, '').toLowerCase().replace(/_/g, '-');
        if (job.outcome !== outcome) wrong.push(`outcome ${job.outcome}, want ${outcome}`);
        if ((job.error ? job.error.code : undefined) !== c.expect) wrong.push(`error ${job.error && job.error.message}, want ${c.expect}`);
        if (job.printed !== (c.expect === undefined)) wrong.push(`printed ${job.printed}`);
        if (c.bytes_sent !== undefined && job.bytesSent !== c.bytes_sent) wrong.push(`${job.bytesSent} bytes sent, want ${c.bytes_sent}`);
        console.log(`case ${wrong.length ? 'FAIL' : 'ok  '} ${c.name}: ${job.outcome}, ${job.bytesSent} bytes in ${job.elapsedMs} ms`);
      }
      assert.deepStrictEqual(wrong, []);
    });
  }
});

test('a failed send on the worker thread carries its own record', async () => {
  posio.clearLastError();
  assert.strictEqual(posio.readLastError(), null);
  const p = new posio.Printer();
  assert.throws(() => p.connectCom('COM97', 9600), (e) => e.detail && e.detail.call === 'VARO_ComConnect');
  assert.strictEqual(posio.readLastError().call, 'VARO_ComConnect');
  await assert.rejects(p.send([0x1b, 0x40]), (e) => e.code === 'RC_NO_DEVICE' && e.detail && e.detail.call === 'VARO_SendCmd');
});
