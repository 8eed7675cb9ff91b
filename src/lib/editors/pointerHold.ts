// Whether the pointer that pressed a slider is still down. A browser goes on dragging a slider's thumb after the
// slider has lost the focus (Tab, a click elsewhere by script) and may send its change event right then; the
// slider's gesture must not start again from those later moves, so it ends when the pointer lets go.

export class PointerHold {
  #pointer: number | undefined;
  #onRelease: () => void;

  /** onRelease runs once the pointer that pressed is up or cancelled. */
  constructor(onRelease: () => void) {
    this.#onRelease = onRelease;
  }

  get held(): boolean {
    return this.#pointer !== undefined;
  }

  press(e: PointerEvent): void {
    if (this.#pointer !== undefined) return;
    this.#pointer = e.pointerId;
    // Seen on the window ahead of everything else: the pointer may be let go far from the slider.
    window.addEventListener('pointerup', this.#up, true);
    window.addEventListener('pointercancel', this.#up, true);
  }

  /** Forgets the pointer without telling anyone, as when the slider goes away. */
  drop(): void {
    this.#pointer = undefined;
    window.removeEventListener('pointerup', this.#up, true);
    window.removeEventListener('pointercancel', this.#up, true);
  }

  readonly #up = (e: PointerEvent): void => {
    if (e.pointerId !== this.#pointer) return;
    this.drop();
    this.#onRelease();
  };
}
