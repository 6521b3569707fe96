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
  /** what the library recorded of this failure, null when it recorded none */
  readonly detail: LastError | null;
}

/** The library's record of a thread's last failing call (POSIO_GetLastError). */
export interface LastError {
  /** the failing call's result; -1 (POSIO_ERROR_NO_CODE) for a call without codes */
  code: number;
  /** the export, "VARO_NetConnect" */
  call: string;
  /** the step that failed, "connect to 192.0.2.1:9100" */
  step: string;
  /** GetLastError or WSAGetLastError of that step, 0 if none */
  osError: number;
  /** the system's message for osError */
  message: string;
}

/** A part of a status: true, false, or null where no source that tells it answered. */
export type Part = boolean | null;

export interface Status {
  /** POSIO_ANSWER_* bits: the sources that answered */
  answered: number;
  online: Part; coverOpen: Part; paperNearEnd: Part; paperOut: Part; paperFeedButton: Part;
  drawerPin3: Part; recoverableError: Part; unrecoverableError: Part; autoCutterError: Part;
  /** a printer queue only */
  paused: Part;
  /** the answers to DLE EOT 1-4, 0 where not answered */
  raw: Buffer;
  queueStatus: number; queueAttributes: number; usbPortStatus: number;
}

export type Outcome = 'printed' | 'sent-unconfirmed' | 'not-sent' | 'stopped' | 'no-answer' | 'link-error';

export interface Job {
  outcome: Outcome;
  /** true only when the printer confirmed the whole job */
  printed: boolean;
  /** the call's result as an error (POSIO_RC_PAPER_OUT...), null when printed */
  error: PosioError | null;
  bytesSent: number; jobId: number; elapsedMs: number;
  before: Status; after: Status;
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
  /** Reads the status within timeoutMs (0: 2 s); a printer that answers nothing gives nulls. */
  readStatus(timeoutMs?: number): Promise<Status>;
  /** Sends a job and resolves to its outcome, whatever it is. */
  sendJob(data: Uint8Array | number[], options?: { checkFirst?: boolean; timeoutMs?: number }): Promise<Job>;
}

/** The main thread's record of its last failing call, or null. */
export declare function readLastError(): LastError | null;
export declare function clearLastError(): void;

export interface FoundPrinter { mac: string; ip: string; subnetMask: string; gateway: string; port: number }

export declare function list(kind: 'serial' | 'parallel' | 'printers' | 'usb'): string[];
export declare function applySettings(dcb: DCB, text: string): DCB;
export declare function dots(bitmap: unknown): Buffer;
export declare function search(options?: { localIp?: string; seconds?: number }): Promise<FoundPrinter[]>;
export declare const raw: Raw;
export declare const version: string;
