// The audio graph made ahead of the first note, so that a musician's first key sounds like every later one.
//
// Making the graph (loading the worklet module above all) takes longer than a quick tap lasts. Where audio
// may start unasked (the desktop shell, whose host lets the web view play without a gesture) it is made at
// once; a plain browser lets a context run only after a gesture of the user's, so there it is made at the
// page's first gesture, and a suspended context is resumed at each later one until it runs. A failure is
// logged, and the first note tries again. Runs on the page's main thread.
import type { AudioEngine } from './audio';

/** The events that count as the user's gesture, which lets a browser's audio start. */
const gestureEvents = ['keydown', 'pointerdown', 'pointerup'] as const;

/** Whether the event lets the page's audio start: Escape is the one key a browser does not count. */
export function isAudioGesture(event: Event): boolean {
  return event.type !== 'keydown' || (event as KeyboardEvent).key !== 'Escape';
}

export interface AudioStartSetting {
  /** Audio may start without a gesture: the graph is made at once. */
  unasked: boolean;
  /** The user has already made a gesture on the page (while it was loading): nothing waits for one. */
  activated: boolean;
  onFailure(error: unknown): void;
}

/**
 * Makes the engine's graph now, or at the first gesture on `target` and resumes its context at later ones.
 * Answers the function that removes the listeners.
 */
export function startAudioAhead(engine: AudioEngine, setting: AudioStartSetting, target: EventTarget = window): () => void {
  if (setting.unasked || setting.activated) {
    engine.ensure().catch(setting.onFailure);
    if (setting.unasked) return () => {};
  } else {
    engine.requireGesture();
  }
  // One attempt from the gestures; after a failure only notes try again, so that a missing audio device is
  // not logged at every click.
  let attempted = setting.activated;
  const onGesture = (event: Event) => {
    if (!isAudioGesture(event)) return;
    if (!attempted) {
      attempted = true;
      engine.ensure().catch(setting.onFailure);
    }
    engine.gesture().catch(setting.onFailure);
  };
  // In the capture phase on the window: this runs before the note key or the piano press that the same
  // event starts, so that note finds the gesture already counted.
  for (const type of gestureEvents) target.addEventListener(type, onGesture, { capture: true });
  return () => {
    for (const type of gestureEvents) target.removeEventListener(type, onGesture, { capture: true });
  };
}
