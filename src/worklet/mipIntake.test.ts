// The mip intake with a small share of checking per quantum, so that its spreading shows on tiny messages.
import { describe, expect, it } from 'vitest';
import type { FrameMessage, TableMessage } from '../lib/audition/synthMessages';
import { MipIntake, type MipMessage } from './mipIntake';

const perQuantum = 16;
const table = (samples: number[], setLength = 4): TableMessage => ({
  type: 'table',
  n: setLength,
  rows: 1,
  levels: 1,
  lengths: [setLength],
  setLength,
  mips: [Float32Array.from(samples)],
});
const frame = (index: number, samples: number[]): FrameMessage => ({ type: 'frame', index, mips: Float32Array.from(samples) });

function intake() {
  const applied: { message: MipMessage; samples: number[] }[] = [];
  const into = new MipIntake(
    (message) => applied.push({ message, samples: (message.type === 'frame' ? [message.mips] : message.mips).flatMap((a) => [...a]) }),
    perQuantum,
  );
  return { into, applied };
}

describe('mip intake', () => {
  it.each([
    ['NaN', NaN],
    ['+Infinity', Infinity],
    ['−Infinity', -Infinity],
  ])('makes %s 0 and applies a small message on arrival, keeping every finite sample', (_, bad) => {
    const { into, applied } = intake();
    into.arrive(table([1, bad, -3e38, 3e-39, bad, 0.5, -0, 2]));
    expect(applied.map((a) => a.samples)).toEqual([[1, 0, -3e38, 3e-39, 0, 0.5, -0, 2].map((v) => Math.fround(v))]);
  });

  it('checks a large message a share per quantum, applies it only when clean, and keeps the order of what came after', () => {
    const { into, applied } = intake();
    const big = Array.from({ length: 40 }, (_, i) => (i % 7 === 3 ? NaN : i));
    into.arrive(table(big));
    into.arrive(frame(2, [Infinity, 1, 1, 1])); // small, but behind the table
    expect(applied).toEqual([]);
    into.quantum(); // 16 of 40
    into.quantum(); // 32 of 40
    expect(applied).toEqual([]);
    expect(into.busy).toBe(true);
    into.quantum(); // the table's last 8, then the frame's 4
    expect(applied.map((a) => a.message.type)).toEqual(['table', 'frame']);
    expect(applied[0].samples).toEqual(big.map((v) => (Number.isNaN(v) ? 0 : v)));
    expect(applied[1].samples).toEqual([0, 1, 1, 1]);
    expect(into.busy).toBe(false);
  });

  it('drops what waits when a whole table comes, which replaces all of it', () => {
    const { into, applied } = intake();
    into.arrive(table(new Array(40).fill(1)));
    into.quantum();
    into.arrive(frame(0, [2, 2, 2, 2]));
    into.arrive(table([3, 3, 3, 3]));
    expect(applied.map((a) => a.samples)).toEqual([[3, 3, 3, 3]]);
    into.quantum();
    expect(applied).toHaveLength(1);
  });
});
