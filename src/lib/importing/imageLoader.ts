// A picture as a source of the morph: held by its own image worker and read as a grid of any size on request.
import { ImageReader, pageImagePlatform, type ImagePlatform } from './imageReader';
import { defaultImageSettings, imageLineWidth, imageToFrames, type ImageSettings } from './imageToTable';

interface Pending {
  req: number;
  settings: ImageSettings;
  resolve(frames: Float32Array[]): void;
  reject(error: Error): void;
}

/**
 * Starts decoding at once and holds the picture until `close`. Only the newest `grid` request is answered: an
 * older one still under way is never settled, as the fitting run that asked for it has been superseded.
 */
export class ImageLoader {
  readonly #name: string;
  readonly #reader: ImageReader;
  #pending: Pending | undefined;

  constructor(file: File, platform: ImagePlatform = pageImagePlatform) {
    this.#name = file.name;
    this.#reader = new ImageReader(
      file,
      {
        onmap: (map, req) => {
          const pending = this.#pending;
          if (!pending || pending.req !== req) return;
          this.#pending = undefined;
          try {
            pending.resolve(imageToFrames(map.data, pending.settings).frames);
          } catch (error) {
            pending.reject(error instanceof Error ? error : new Error(String(error)));
          }
        },
        onfailure: (failure) => {
          if (failure.stage !== 'worker') return;
          const pending = this.#pending;
          this.#pending = undefined;
          pending?.reject(new Error(failure.message));
        },
      },
      platform,
    );
  }

  /**
   * The picture's pixel rows from the top, filling `cols` × `rows` cells row by row (cell x, y takes pixel row
   * x + cols × y), each read left to right with the image import's defaults.
   */
  async grid(cols: number, rows: number, frameSize: number): Promise<Float32Array[]> {
    try {
      await this.#reader.decoded;
    } catch (failure) {
      const { stage, message } = failure as { stage: string; message: string };
      throw new Error(stage === 'decode' || stage === 'size' ? `${this.#name}: ${message}` : message);
    }
    const settings: ImageSettings = {
      ...defaultImageSettings(frameSize),
      flip: true,
      dims: 2,
      axes: [
        { role: 'image', count: cols },
        { role: 'image', count: rows },
        { role: 'contrast', count: 1 },
      ],
    };
    return new Promise<Float32Array[]>((resolve, reject) => {
      const req = this.#reader.request(imageLineWidth(settings), cols * rows, 'rows');
      this.#pending = { req, settings, resolve, reject };
    });
  }

  close(): void {
    this.#pending = undefined;
    this.#reader.close();
  }
}
