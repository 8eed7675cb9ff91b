// A splitter drag reports total offsets from the press point.
import { describe, expect, it } from 'vitest';
import { splitterCoord, splitterGesture } from './splitter';

function recorder() {
  const events: (string | number)[] = [];
  const gesture = splitterGesture(() => ({
    ondrag: (d) => events.push(d),
    onstart: () => events.push('start'),
    onend: () => events.push('end'),
  }));
  return { events, gesture };
}

describe('splitterGesture', () => {
  it('reports +40 then 30 for a drag of +40 px and then −10 px, and ends once', () => {
    const { events, gesture } = recorder();
    gesture.press(100);
    gesture.move(140);
    gesture.move(130);
    gesture.release();
    gesture.release();
    expect(events).toEqual(['start', 40, 30, 'end']);
  });

  it('ignores moves before the press and after the release', () => {
    const { events, gesture } = recorder();
    gesture.move(50);
    gesture.press(10);
    gesture.release();
    gesture.move(80);
    expect(events).toEqual(['start', 'end']);
  });

  it.each([
    ['col', 12],
    ['row', 34],
  ] as const)('%s follows its own axis', (dir, expected) => {
    expect(splitterCoord(dir, { clientX: 12, clientY: 34 })).toBe(expected);
  });
});
