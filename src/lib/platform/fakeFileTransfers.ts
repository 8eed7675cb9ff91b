// For the tests: the native shell's side of file transfers, as a `fetch` that answers the transfer
// addresses from tokens handed out by a fake file service.
import { readPieceBytes, transferBase, type TransferTicket } from './fileTransfer';

export interface FakeTransfers {
  fetch: (input: string, init?: RequestInit) => Promise<Response>;
  /**
   * A read token whose GETs answer these bytes, or fail with this text; its ticket gives `size` (the bytes'
   * own by default), as for a file that grew or shrank since it was opened.
   */
  read(bytes: Uint8Array | string, size?: number): TransferTicket;
  /** A write token for `size` bytes; `done` gets them once the last piece has come. */
  write(size: number, done: (bytes: Uint8Array) => void): TransferTicket;
  /** Every request's method, offset and body, in order. */
  requests: { method: string; query: string; body: unknown }[];
}

export function fakeTransfers(): FakeTransfers {
  const live = new Map<
    string,
    { read?: Uint8Array | string; size?: number; served?: Set<number>; pieces: Uint8Array[]; done?: (b: Uint8Array) => void }
  >();
  const requests: FakeTransfers['requests'] = [];
  let next = 0;
  const add = (entry: Parameters<typeof live.set>[1], size?: number) => {
    const token = String(++next).padStart(32, '0');
    live.set(token, entry);
    return size === undefined ? { token } : { token, size };
  };
  const ended = 'cannot transfer the file: its token was used already, has lapsed or is unknown';
  return {
    requests,
    read: (bytes, size = bytes.length) => add({ read: bytes, served: new Set(), pieces: [] }, size),
    write: (size, done) => add({ size, done, pieces: [] }),
    fetch: async (input, init = {}) => {
      const [token, query = ''] = input.slice(transferBase.length).split('?');
      const method = init.method ?? 'GET';
      requests.push({ method, query, body: init.body });
      const entry = live.get(token);
      if (!input.startsWith(transferBase) || !entry) return new Response(ended, { status: 404 });
      if (method === 'GET') {
        if (typeof entry.read === 'string') {
          live.delete(token);
          return new Response(entry.read, { status: 500 });
        }
        // As the shell: pieces in any order, each once; the token ends when every one up to the first
        // short piece has been answered.
        const offset = Number(query.replace('offset=', ''));
        const served = entry.served as Set<number>;
        if (served.has(offset) || offset % readPieceBytes !== 0) {
          live.delete(token);
          return new Response(ended, { status: 404 });
        }
        served.add(offset);
        const bytes = entry.read as Uint8Array<ArrayBuffer>;
        const piece = bytes.subarray(offset, offset + readPieceBytes);
        const last = Math.floor(bytes.length / readPieceBytes);
        if (Array.from({ length: last + 1 }, (_, i) => i * readPieceBytes).every((o) => served.has(o))) live.delete(token);
        return new Response(piece, { status: 200 });
      }
      const piece = init.body as Uint8Array;
      entry.pieces.push(piece.slice());
      const received = entry.pieces.reduce((n, p) => n + p.length, 0);
      if (received >= (entry.size ?? 0)) {
        live.delete(token);
        const whole = new Uint8Array(received);
        let at = 0;
        for (const p of entry.pieces) {
          whole.set(p, at);
          at += p.length;
        }
        entry.done?.(whole);
      }
      return new Response('', { status: 200 });
    },
  };
}
