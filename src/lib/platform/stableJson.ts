// JSON text with every object's keys sorted, so equal records compare equal whatever their key order.

/**
 * Serialises like JSON.stringify (toJSON honoured, undefined and functions left out of objects and
 * turned to null in arrays) but emits each object's entries in code-unit order of their keys.
 * A sorted copy handed to JSON.stringify would not do: integer-like keys ("10", "9") always come
 * first in numeric order there.
 */
export function stableJson(value: unknown): string {
  return write(value, '') ?? 'null';
}

function write(value: unknown, key: string): string | undefined {
  if (value !== null && typeof value === 'object' && typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    value = (value as { toJSON(key: string): unknown }).toJSON(key);
  }
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  if (Array.isArray(value)) {
    return `[${value.map((item, i) => write(item, String(i)) ?? 'null').join(',')}]`;
  }
  const record = value as Record<string, unknown>;
  const parts: string[] = [];
  for (const name of Object.keys(record).sort()) {
    const text = write(record[name], name);
    if (text !== undefined) parts.push(`${JSON.stringify(name)}:${text}`);
  }
  return `{${parts.join(',')}}`;
}
