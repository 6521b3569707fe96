/// <reference types="node" />
// The idiomatic layer (index.cjs); the raw layer's declarations, generated
// from the C headers, are in raw.d.ts.
import type { Raw, DCB } from './raw';

export * from './raw';

/** A result code of the library with its name and sentence (posio/result.h). */
export declare class PosioError extends Error {
  /** the export that returned it */
  readonly call: string;
  /** the code's name, "RC_NET_CONNECT" */
  readonly code: string;
  /** the code's number, 769 */
  readonly value: number;
  /** its sentence, "the network printer cannot be connected" */
  readonly meaning: string;
}

/** The process's printer connection: connect calls record it, send and query use it. */
export declare class Printer {
  connectNet(address: string, port?: number): this;
  connectCom(port: string, baud?: number): this;
  connectComParams(port: string, settings: { baudRate: number; byteSize: number; parity: number; stopBits: number; flowControl: number }): this;
  connectLpt(port: string): this;
  connectQueue(printerName: string): this;
  connectUsb(devicePath?: string): this;
  /** Sends the bytes unchanged, off the event loop. */
  send(data: Uint8Array | number[]): Promise<void>;
  /** Sends query and resolves to the answer, at most capacity bytes. */
  query(query: Uint8Array | number[], capacity?: number): Promise<Buffer>;
}

export interface FoundPrinter { mac: string; ip: string; subnetMask: string; gateway: string; port: number }

export declare function list(kind: 'serial' | 'parallel' | 'printers' | 'usb'): string[];
export declare function applySettings(dcb: DCB, text: string): DCB;
export declare function dots(bitmap: unknown): Buffer;
export declare function search(options?: { localIp?: string; seconds?: number }): Promise<FoundPrinter[]>;
export declare const raw: Raw;
export declare const version: string;
