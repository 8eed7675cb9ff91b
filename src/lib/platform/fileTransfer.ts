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

/**
 * How many pieces of a read the page has on their way at once: the web view passes one piece's bytes while
 * the shell reads the next. The shell refuses more than this, and holds each piece while it goes.
 */
export const readPiecesAtOnce = 3;

/** What `read_file` and `write_file` answer; a read's ticket also gives the file's size when it was opened. */
export interface TransferTicket {
  token: string;
  size?: number;
}

// A failure's body is the shell's error text, which callers show unchanged.
async function settle(response: Response): Promise<Response> {
  if (!response.ok) throw await response.text();
  return response;
}

/**
 * The bytes of a read token's file, a few pieces at once: those the ticket's size takes, and on, one at a
 * time, while they come whole (the file grew since). The first short piece is the file's end. Each piece is
 * copied into the whole as it comes, while the later ones are still on their way; a file of another size than
 * the ticket's is joined from its pieces at the end.
 */
export async function fetchFileBytes(ticket: TransferTicket): Promise<Uint8Array> {
  const expected = Math.floor((ticket.size ?? 0) / readPieceBytes);
  const whole = expected > 0 ? new Uint8Array(ticket.size!) : undefined;
  const pieces: Uint8Array[] = [];
  const failures = new Map<number, unknown>();
  let next = 0;
  let end = Infinity; // the first piece known short or failed: none past it is asked for
  const due = () => next < end && (next <= expected || pieces[next - 1]?.length === readPieceBytes);
  const fetchPieces = async () => {
    while (due()) {
      const index = next++;
      try {
        const response = await settle(await fetch(`${transferBase}${ticket.token}?offset=${index * readPieceBytes}`));
        const piece = new Uint8Array(await response.arrayBuffer());
        pieces[index] = piece;
        if (piece.length < readPieceBytes) end = Math.min(end, index);
        if (whole && index * readPieceBytes + piece.length <= whole.length) whole.set(piece, index * readPieceBytes);
      } catch (err) {
        // A piece past a file that shrank may be refused once its end has come; only one before it counts.
        failures.set(index, err);
        end = Math.min(end, index);
      }
    }
  };
  await Promise.all(Array.from({ length: readPiecesAtOnce }, fetchPieces));
  let size = 0;
  for (let i = 0; i <= end; i++) {
    if (failures.has(i)) throw failures.get(i);
    size += pieces[i].length;
  }
  if (end === 0) return pieces[0];
  if (whole && size === whole.length) return whole;
  const bytes = new Uint8Array(size);
  for (let i = 0, at = 0; i <= end; at += pieces[i].length, i++) bytes.set(pieces[i], at);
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
