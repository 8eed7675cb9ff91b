// The image worker's pixel work that needs no thread: a picture's lines drawn onto a canvas and read as luma.
import type { ImageOrientation } from './imageWorkerMessages';

/** Rec. 709 weights of red, green and blue in the luma. */
const lumaWeights = [0.2126, 0.7152, 0.0722] as const;

/**
 * The luma in 0..1 of every pixel of RGBA bytes, in their order. Alpha plays no part: the canvas was filled
 * black before the picture was drawn, so a transparent pixel arrives as black.
 */
export function lumaOfPixels(rgba: Uint8ClampedArray): Float32Array {
  const map = new Float32Array(rgba.length >> 2);
  const [r, g, b] = lumaWeights.map((w) => w / 255);
  for (let p = 0, i = 0; p < map.length; p++, i += 4) map[p] = r * rgba[i] + g * rgba[i + 1] + b * rgba[i + 2];
  return map;
}

type LineCanvas = Pick<
  OffscreenCanvasRenderingContext2D,
  'fillStyle' | 'fillRect' | 'imageSmoothingEnabled' | 'imageSmoothingQuality' | 'translate' | 'rotate' | 'drawImage'
>;

/**
 * Draws the picture so that each canvas row (`width` wide, `height` rows) is one line of it. For "columns" the
 * drawing turns 90° clockwise: canvas row 0 is the picture's left column and the last its right one, each
 * read from the picture's bottom to its top.
 */
export function drawLines(
  ctx: LineCanvas,
  picture: CanvasImageSource,
  width: number,
  height: number,
  orientation: ImageOrientation,
): void {
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, width, height);
  if (orientation === 'rows') {
    ctx.drawImage(picture, 0, 0, width, height);
    return;
  }
  // (u, v) of the turned drawing lands on (width − v, u): picture x runs down the rows, picture y right to left.
  ctx.translate(width, 0);
  ctx.rotate(Math.PI / 2);
  ctx.drawImage(picture, 0, 0, height, width);
}
