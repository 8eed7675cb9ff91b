// The messages between the page and an audio-plugin host, and the checks an incoming one passes.
import { clamp01 } from './clamp';
import { isRecord } from './records';

/** A table as the plugin host sends it: every frame's samples back to back as base64 floats. */
export interface EncodedTable {
  frameSize: number;
  /** One row when absent. */
  rows?: number;
  /** One layer when absent. */
  layers?: number;
  data: string;
}

/** Position on the table, X, Y and Z, each 0 to 1. */
export type HostPosition = [number, number, number];

export interface PickedFileRecord {
  name: string;
  data: string;
}

/** Every message the plugin host may send, by type. */
export interface HostMessages {
  init: { type: 'init'; name: string; table: EncodedTable; synth?: unknown; position: HostPosition };
  params: { type: 'params'; synth?: unknown; position: HostPosition };
  table: { type: 'table'; name: string; table: EncodedTable };
  live: { type: 'live'; position?: HostPosition; mod?: Record<string, unknown> };
  error: { type: 'error'; message: string };
  picked: { type: 'picked'; id: number; files: PickedFileRecord[] };
  reply: { type: 'reply'; id: number; ok: boolean; value?: unknown; error?: string };
}

export type HostMessageType = keyof HostMessages;
export type HostMessage = HostMessages[HostMessageType];

/** One file of an export: `path` is relative, "/"-separated, and may name sub-folders. */
export interface ExportItem {
  path: string;
  bytes: Uint8Array;
}

export type FilesRequest =
  | { type: 'files'; op: 'folder'; choose: boolean }
  | { type: 'files'; op: 'list' | 'read' | 'mkdir' | 'exists'; path: string }
  | { type: 'files'; op: 'write'; path: string; data: string }
  | { type: 'files'; op: 'rename'; path: string; to: string };

export type ExportRequest = { type: 'export'; folder?: string; files: { path: string; data: string }[] };

/** The requests that get a "reply"; the channel adds the `id`. */
export type HostRequest = FilesRequest | ExportRequest;

/** Every message the page sends to the plugin host. */
export type PageMessage =
  | { type: 'ready' }
  | { type: 'tick' }
  | { type: 'meta'; name: string }
  | { type: 'zoom'; scale: number }
  | { type: 'pick'; id: number; extensions: string[]; multiple: boolean }
  | (HostRequest & { id: number })
  | { type: 'table'; frameSize: number; rows: number; layers: number; data: string }
  | { type: 'frame'; index: number; data: string }
  | { type: 'param'; name: string; value: number }
  | { type: 'worklet'; msg: unknown };

const isWhole = (value: unknown, least: number): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= least;

function describe(value: unknown): string {
  if (typeof value === 'string') return `“${value}”`;
  if (value === undefined) return 'nothing';
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

class MalformedMessage extends Error {
  constructor(type: string, what: string) {
    super(`The plugin host sent a malformed “${type}” message: ${what}`);
    this.name = 'MalformedMessage';
  }
}

/**
 * Three finite numbers, or a malformed message. Each is clamped to 0 … 1: a position outside the table is the
 * plugin host's slip, and the engine and the views only know positions inside it.
 */
function checkPosition(type: string, value: unknown): HostPosition {
  if (!Array.isArray(value) || value.length !== 3 || !value.every((v) => typeof v === 'number' && Number.isFinite(v))) {
    throw new MalformedMessage(type, `the position ${describe(value)} is not three numbers`);
  }
  return value.map(clamp01) as HostPosition;
}

/**
 * A copy of the record without those of `fields` that are null: a plugin host whose serialiser writes an absent
 * field as null means it absent, and everything after the check tells absent fields by `undefined`.
 */
function nullsAbsent(record: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  if (!fields.some((field) => record[field] === null)) return record;
  const copy = { ...record };
  for (const field of fields) if (copy[field] === null) delete copy[field];
  return copy;
}

/** The table record, with null rows or layers counting as absent (one). */
function checkTable(type: string, raw: unknown): Record<string, unknown> {
  if (!isRecord(raw)) throw new MalformedMessage(type, `the table ${describe(raw)} is not a record`);
  const value = nullsAbsent(raw, ['rows', 'layers']);
  // A frame size of 0 or 2.5 would split the samples into nonsense (or never end), so it is refused whole.
  if (!isWhole(value.frameSize, 1)) {
    throw new MalformedMessage(type, `the frame size ${describe(value.frameSize)} is not a whole number above 0`);
  }
  if (value.rows !== undefined && !isWhole(value.rows, 1)) {
    throw new MalformedMessage(type, `the row count ${describe(value.rows)} is not a whole number above 0`);
  }
  if (value.layers !== undefined && !isWhole(value.layers, 1)) {
    throw new MalformedMessage(type, `the layer count ${describe(value.layers)} is not a whole number above 0`);
  }
  if (typeof value.data !== 'string') throw new MalformedMessage(type, 'the table has no sample data');
  return value;
}

const modLists = ['lfo', 'cc'] as const;
const modNumbers = ['env', 'env2', 'vel', 'wheel', 'pressure', 'key'] as const;

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * The modulation values the engine can use, in a copy: `lfo` and `cc` as three finite numbers, the others as
 * one. Anything else is dropped, and the engine reads a dropped value as 0, so a slip of the plugin host (a
 * text, a null, a list of two) never reaches the panels that draw these values.
 */
function checkModulation(mod: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of modLists) {
    const v = mod[key];
    if (Array.isArray(v) && v.length === 3 && v.every(isFiniteNumber)) out[key] = [v[0], v[1], v[2]];
  }
  for (const key of modNumbers) if (isFiniteNumber(mod[key])) out[key] = mod[key];
  return out;
}

function checkText(type: string, field: string, value: unknown): void {
  if (typeof value !== 'string') throw new MalformedMessage(type, `${field} ${describe(value)} is not a text`);
}

/**
 * Checks a message from the plugin host before anything uses it. Answers the message when its type is
 * one the page knows, undefined when it is to be ignored (not a record, or an unknown type), and
 * throws when a known type lacks a field or holds one of the wrong kind. A position comes back clamped
 * to 0 … 1, live modulation values with only the fields the engine can use, and a field that may be absent
 * without it when it is null, each in a copy: the plugin host's own object is left as it sent it.
 */
export function checkHostMessage(message: unknown): HostMessage | undefined {
  if (!isRecord(message) || typeof message.type !== 'string') return undefined;
  let m = message;
  const type = m.type as string;
  switch (type) {
    case 'init':
      m = nullsAbsent(m, ['synth']);
      checkText(type, 'the name', m.name);
      m = { ...m, table: checkTable(type, m.table), position: checkPosition(type, m.position) };
      break;
    case 'params':
      m = nullsAbsent(m, ['synth']);
      m = { ...m, position: checkPosition(type, m.position) };
      break;
    case 'table':
      checkText(type, 'the name', m.name);
      m = { ...m, table: checkTable(type, m.table) };
      break;
    case 'live':
      m = nullsAbsent(m, ['position', 'mod']);
      if (m.position !== undefined) m = { ...m, position: checkPosition(type, m.position) };
      if (m.mod !== undefined && !isRecord(m.mod))
        throw new MalformedMessage(type, `the modulation ${describe(m.mod)} is not a record`);
      if (m.mod !== undefined) m = { ...m, mod: checkModulation(m.mod) };
      break;
    case 'error':
      checkText(type, 'the message', m.message);
      break;
    case 'picked':
      if (!isWhole(m.id, 0)) throw new MalformedMessage(type, `the id ${describe(m.id)} is not a whole number`);
      if (!Array.isArray(m.files) || !m.files.every((f) => isRecord(f) && typeof f.name === 'string' && typeof f.data === 'string')) {
        throw new MalformedMessage(type, 'the files are not a list of names with data');
      }
      break;
    case 'reply':
      m = nullsAbsent(m, ['error']);
      if (!isWhole(m.id, 0)) throw new MalformedMessage(type, `the id ${describe(m.id)} is not a whole number`);
      if (typeof m.ok !== 'boolean') throw new MalformedMessage(type, `ok ${describe(m.ok)} is not true or false`);
      if (m.error !== undefined && typeof m.error !== 'string') {
        throw new MalformedMessage(type, `the error ${describe(m.error)} is not a text`);
      }
      break;
    default:
      return undefined;
  }
  return m as unknown as HostMessage;
}
