// File bytes over the shell's scheme: what the page sends and how a failure reaches the caller.
import { Buffer } from 'node:buffer';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeTransfers } from './fakeFileTransfers';
import { fetchFileBytes, readPieceBytes, sendFileBytes, transferBase, writePieceBytes } from './fileTransfer';

describe('file transfers', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['nothing', 0, 1],
    ['one short piece', 1000, 1],
    ['exactly one piece', readPieceBytes, 2],
    ['two pieces and a bit', 2 * readPieceBytes + 3, 3],
  ])('reads %s exactly, a piece after the other until a short one', async (_, size, requests) => {
    const fake = fakeTransfers();
    vi.stubGlobal('fetch', fake.fetch);
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 13)) & 255;
    const read = await fetchFileBytes(fake.read(bytes));
    expect(Buffer.from(read).equals(Buffer.from(bytes))).toBe(true);
    expect(fake.requests).toEqual(
      Array.from({ length: requests }, (_, i) => ({ method: 'GET', query: `offset=${i * readPieceBytes}`, body: undefined })),
    );
  });

  it.each([
    ['nothing', 0, [0]],
    ['one short piece', 10, [10]],
    ['exactly one piece', writePieceBytes, [writePieceBytes]],
    ['two pieces and a bit', 2 * writePieceBytes + 3, [writePieceBytes, writePieceBytes, 3]],
  ])('writes %s in Uint8Array pieces of at most 4 MiB, in order', async (_, size, pieces) => {
    const fake = fakeTransfers();
    vi.stubGlobal('fetch', fake.fetch);
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 12)) & 255;
    let written: Uint8Array = new Uint8Array();
    await sendFileBytes(
      fake.write(size, (b) => (written = b)),
      bytes,
    );
    // Compared whole as buffers: an element-wise comparison of megabytes takes the test's time limit.
    expect(Buffer.from(written).equals(Buffer.from(bytes))).toBe(true);
    expect(fake.requests.map((r) => [r.method, r.query, (r.body as Uint8Array).length])).toEqual(
      pieces.map((length, i) => ['PUT', `offset=${i * writePieceBytes}`, length]),
    );
    expect(fake.requests.every((r) => r.body instanceof Uint8Array)).toBe(true);
  });

  it('fails with the shell’s own text, unchanged', async () => {
    const fake = fakeTransfers();
    vi.stubGlobal('fetch', fake.fetch);
    const text = 'failed to read /t/a.wav: Input/output error';
    await expect(fetchFileBytes(fake.read(text))).rejects.toBe(text);
    const used = 'cannot transfer the file: its token was used already, has lapsed or is unknown';
    await expect(fetchFileBytes({ token: 'f'.repeat(32) })).rejects.toBe(used);
    await expect(sendFileBytes({ token: 'f'.repeat(32) }, new Uint8Array(3))).rejects.toBe(used);
    expect(fake.requests.map((r) => r.method)).toEqual(['GET', 'GET', 'PUT']);
    expect(transferBase).toBe('lumatrope://localhost/.transfer/');
  });
});
