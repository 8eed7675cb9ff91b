// File bytes over the shell's scheme: what the page sends and how a failure reaches the caller.
import { Buffer } from 'node:buffer';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeTransfers } from './fakeFileTransfers';
import { fetchFileBytes, readPieceBytes, readPiecesAtOnce, sendFileBytes, transferBase, writePieceBytes } from './fileTransfer';

describe('file transfers', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['nothing', 0, 1],
    ['one short piece', 1000, 1],
    ['exactly one piece', readPieceBytes, 2],
    ['two pieces and a bit', 2 * readPieceBytes + 3, 3],
  ])('reads %s exactly, in pieces up to a short one', async (_, size, requests) => {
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
    ['grew by a piece and a bit', 2 * readPieceBytes + 3, readPieceBytes, 3],
    ['shrank to a short piece', 10, 2 * readPieceBytes, 3],
    ['shrank to nothing', 0, readPieceBytes, 2],
  ])('reads a file that %s since its ticket whole, asking on while pieces come whole', async (_, size, given, requests) => {
    const fake = fakeTransfers();
    vi.stubGlobal('fetch', fake.fetch);
    const bytes = new Uint8Array(size).map((_, i) => (i * 13 + (i >> 11)) & 255);
    const read = await fetchFileBytes(fake.read(bytes, given));
    expect(Buffer.from(read).equals(Buffer.from(bytes))).toBe(true);
    expect(fake.requests.map((r) => r.query)).toEqual(Array.from({ length: requests }, (_, i) => `offset=${i * readPieceBytes}`));
  });

  it.each([
    ['in order', (i: number) => i],
    ['last first', (i: number) => 10 - i],
  ])('reads 16 MiB through its pieces exactly, the pieces coming %s', async (_, delay) => {
    const fake = fakeTransfers();
    // Each piece answers after its own number of turns, so the page places them as they come, in that order.
    vi.stubGlobal('fetch', async (input: string) => {
      const index = Number(/offset=(\d+)/.exec(input)![1]) / readPieceBytes;
      for (let turn = 0; turn < delay(index); turn++) await Promise.resolve();
      return fake.fetch(input);
    });
    const bytes = new Uint8Array(16 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + (i >> 9)) & 255;
    const read = await fetchFileBytes(fake.read(bytes));
    expect(Buffer.from(read).equals(Buffer.from(bytes))).toBe(true);
  });

  it('has a few pieces of a read on their way at once, never more', async () => {
    const fake = fakeTransfers();
    let underWay = 0;
    let most = 0;
    vi.stubGlobal('fetch', async (input: string) => {
      most = Math.max(most, ++underWay);
      await new Promise((done) => setTimeout(done, 1));
      underWay--;
      return fake.fetch(input);
    });
    const bytes = new Uint8Array(5 * readPieceBytes + 1);
    expect((await fetchFileBytes(fake.read(bytes))).length).toBe(bytes.length);
    expect(most).toBe(readPiecesAtOnce);
    expect(fake.requests).toHaveLength(6);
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
