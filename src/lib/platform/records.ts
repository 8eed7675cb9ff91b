// Guards for values that come from outside (messages, stored settings, reports) before their fields are read.

/** An object whose fields can be read by name, arrays included: for readers that check each field anyway. */
export const isRecordOrArray = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

/** An object that is not an array: for messages whose records must not be lists. */
export const isRecord = (v: unknown): v is Record<string, unknown> => isRecordOrArray(v) && !Array.isArray(v);
