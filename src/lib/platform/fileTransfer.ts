// File bytes between the page and the native shell, outside its JSON messages: the file service hands out a
// one-use token per read or write, and the bytes go as binary over the shell's own scheme with it.

/** Where the shell serves a token's bytes. */
export const transferBase = 'lumatrope://localhost/.transfer/';

/**
 * The largest piece of a write. The web view decodes a request's whole body before the shell sees it, on
 * the thread that also runs the window, so one large body would hold the window for a moment.
 */
export const writePieceBytes = 4 * 1024 * 1024;

/**
 * The host's largest piece of a read: a shorter piece is the file's last. The host holds a piece at a time,
 * not the whole file, while the web view passes it on.
 */
export const readPieceBytes = 4 * 1024 * 1024;

/** What `read_file` and `write_file` answer. */
export interface TransferTicket {
  token: string;
}

// A failure's body is the shell's error text, which callers show unchanged.
async function settle(response: Response): Promise<Response> {
  if (!response.ok) throw await response.text();
  return response;
}

/** The bytes of a read token's file, asked for one piece after the other. */
export async function fetchFileBytes(ticket: TransferTicket): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let offset = 0;
  for (;;) {
    const response = await settle(await fetch(`${transferBase}${ticket.token}?offset=${offset}`));
    const piece = new Uint8Array(await response.arrayBuffer());
    pieces.push(piece);
    offset += piece.length;
    if (piece.length < readPieceBytes) break;
  }
  if (pieces.length === 1) return pieces[0];
  const bytes = new Uint8Array(offset);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

/**
 * Sends the bytes of a write token's file, one piece after the other; the last piece completes the write.
 * Each body is a Uint8Array: the shell's web view faults reading a body that holds a Blob.
 */
export async function sendFileBytes(ticket: TransferTicket, bytes: Uint8Array): Promise<void> {
  let offset = 0;
  do {
    // The page's bytes are never shared memory, which a request body can't be.
    const piece = bytes.subarray(offset, offset + writePieceBytes) as Uint8Array<ArrayBuffer>;
    await settle(await fetch(`${transferBase}${ticket.token}?offset=${offset}`, { method: 'PUT', body: piece }));
    offset += piece.length;
  } while (offset < bytes.length);
}
