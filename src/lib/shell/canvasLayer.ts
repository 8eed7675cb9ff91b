// A still part of a view's picture, painted once into an offscreen canvas and copied into every redraw.

/**
 * Painting a view's unchanging background on every redraw costs its raster each time, and at a device pixel ratio
 * of 2 that is four times the pixels. The layer paints it into an offscreen canvas of the view's backing size with
 * the view's own transform, so the copy is pixel for pixel what painting it in place would give, and paints again
 * only when its key, the backing size or the transform changes. Main thread only, one layer per view.
 */
export class CanvasLayer {
  #canvas: HTMLCanvasElement | null = null;
  #transform: DOMMatrix | null = null;
  #key: readonly unknown[] = [];

  /**
   * Replaces every pixel of ctx's canvas with the layer, so the canvas needs no clear before it, painting the
   * layer first when an item of key (objects by identity) differs from the last paint's. paint draws in ctx's
   * coordinates, from a context in its default state.
   */
  drawInto(ctx: CanvasRenderingContext2D, key: readonly unknown[], paint: (layer: CanvasRenderingContext2D) => void): void {
    const { width, height } = ctx.canvas;
    const t = ctx.getTransform();
    let canvas = this.#canvas;
    if (
      !canvas ||
      canvas.width !== width ||
      canvas.height !== height ||
      !sameMatrix(t, this.#transform) ||
      !sameItems(key, this.#key)
    ) {
      canvas ??= this.#canvas = document.createElement('canvas');
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      const layer = canvas.getContext('2d')!;
      layer.setTransform(1, 0, 0, 1, 0, 0);
      layer.clearRect(0, 0, width, height);
      layer.setTransform(t);
      // What paint sets ends at the restore, so every paint starts from the defaults.
      layer.save();
      paint(layer);
      layer.restore();
      this.#transform = t;
      this.#key = key;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.imageSmoothingEnabled = false;
    // One pass over the pixels instead of a clear and a blend.
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(canvas, 0, 0);
    ctx.restore();
  }
}

function sameMatrix(a: DOMMatrix, b: DOMMatrix | null): boolean {
  return b !== null && a.a === b.a && a.b === b.b && a.c === b.c && a.d === b.d && a.e === b.e && a.f === b.f;
}

function sameItems(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((item, i) => Object.is(item, b[i]));
}
