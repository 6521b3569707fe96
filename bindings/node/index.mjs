// The ES module entry: the same objects as the CommonJS entry.
import posio from './index.cjs';

export const { Printer, PosioError, readLastError, clearLastError, list, applySettings, dots, search, raw, results, constants, version } = posio;
export default posio;
