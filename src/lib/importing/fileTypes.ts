// What the file pickers accept for each kind of import, and how an image is told from the rest.

/** Recordings: every audio type, and the extensions of the formats people bring most. */
export const audioFileTypes = 'audio/*,.wav,.wave,.aif,.aiff,.mp3,.m4a,.aac,.flac,.ogg,.caf';

export const imageFileTypes = 'image/*,.png,.jpg,.jpeg,.webp,.gif,.bmp';

/** Surge tables and every recording, since a WAV wavetable is a recording to the picker. */
export const wavetableFileTypes = `.wt,${audioFileTypes}`;

/** What the Open shortcut offers: anything that can become a table. */
export const openFileTypes = `${wavetableFileTypes},${imageFileTypes}`;

const imageExtension = /\.(png|jpe?g|webp|gif|bmp)$/i;

/** An image by its MIME type or, where the platform gives none, by its name. */
export function isImageFile(file: { name: string; type: string }): boolean {
  return file.type.startsWith('image/') || imageExtension.test(file.name);
}
