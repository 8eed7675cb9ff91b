// The current layer as the views are given it, its parts kept from one notice to the next while they hold the same.
import { FrameListKeyed } from '../document/frame';
import type { GridLayer } from './gridLayer';

const sameItems = <T>(a: readonly T[], b: readonly T[]): boolean => a.length === b.length && a.every((item, i) => item === b[i]);

const sameSet = (a: ReadonlySet<number>, b: ReadonlySet<number>): boolean => a.size === b.size && [...a].every((i) => b.has(i));

// The frame lists the views were given, kept by identity while their frames' memory is not written again
// (frame.ts): the same frame objects with the samples a gesture wrote since are new frames to the views.
const given = new FrameListKeyed<true>();

const sameFrames = (prev: GridLayer['frames'], next: GridLayer['frames']): boolean =>
  prev === next || (sameItems(prev, next) && given.get(prev) === true);

/**
 * `next` with the lists of `prev` wherever they hold the same things. Every notice of the document makes the layer
 * anew; a view hears of new frames by their list's identity, so without this a selection change, a playhead step
 * or a rename would make it redo every piece of work that depends on the frames.
 */
export function keepLayerParts(prev: GridLayer | undefined, next: GridLayer): GridLayer {
  const layer = keptParts(prev, next);
  given.set(layer.frames, true);
  return layer;
}

function keptParts(prev: GridLayer | undefined, next: GridLayer): GridLayer {
  if (!prev) return next;
  const frames = sameFrames(prev.frames, next.frames) ? prev.frames : next.frames;
  const keys = sameItems(prev.keys, next.keys) ? prev.keys : next.keys;
  const multi = sameSet(prev.multi, next.multi) ? prev.multi : next.multi;
  if (
    frames === prev.frames &&
    keys === prev.keys &&
    multi === prev.multi &&
    prev.start === next.start &&
    prev.selected === next.selected
  ) {
    return prev;
  }
  return { ...next, frames, keys, multi };
}
