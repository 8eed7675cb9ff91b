// Settings a plugin host sends, taken field by field over the ones the synthesiser has.
import { lfoShapes, mergeRoutes, type Envelope, type FilterSettings, type Lfo, type SynthSettings } from './synthSettings';

type Loose = Record<string, unknown>;
const isRecord = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const filterTypes: readonly FilterSettings['type'][] = ['off', 'lowpass', 'highpass', 'bandpass'];

/** Each field of `given` that passes its check replaces the base's; the others keep the base's value. */
function take<T extends object>(base: T, given: unknown, checks: { [K in keyof T]?: (v: unknown) => boolean }): T {
  if (!isRecord(given)) return base;
  const out = { ...base };
  for (const key of Object.keys(checks) as (keyof T)[]) {
    const value = given[key as string];
    if (value !== undefined && checks[key]!(value)) out[key] = value as T[keyof T];
  }
  return out;
}

const envelopeChecks = { a: isNumber, d: isNumber, s: isNumber, r: isNumber } satisfies Record<keyof Envelope, unknown>;
const lfoChecks = {
  rate: isNumber,
  shape: (v: unknown) => lfoShapes.includes(v as Lfo['shape']),
  sync: isNumber,
  unipolar: (v: unknown) => typeof v === 'boolean',
} satisfies Record<keyof Lfo, unknown>;
const filterChecks = {
  type: (v: unknown) => filterTypes.includes(v as FilterSettings['type']),
  cutoff: isNumber,
  resonance: isNumber,
} satisfies Record<keyof FilterSettings, unknown>;

/**
 * The settings after a plugin host's `synth` record: envelopes, each LFO and the filter field by field, the
 * LFOs only as a list of exactly three, the tempo when it is a number, each CC number when it is an integer,
 * and the routes merged over the defaults. A field left out or of the wrong kind keeps its current value, so a
 * slip of the plugin host never hands the synthesiser a value it cannot play. Answers a new record.
 */
export function hostSynthSettings(current: SynthSettings, received: unknown): SynthSettings {
  const out: SynthSettings = structuredClone(current);
  if (!isRecord(received)) return out;
  const { adsr, adsr2, lfos, filter, tempo, cc, mod } = received;
  out.adsr = take(out.adsr, adsr, envelopeChecks);
  out.adsr2 = take(out.adsr2, adsr2, envelopeChecks);
  if (Array.isArray(lfos) && lfos.length === 3) {
    out.lfos = [take(out.lfos[0], lfos[0], lfoChecks), take(out.lfos[1], lfos[1], lfoChecks), take(out.lfos[2], lfos[2], lfoChecks)];
  }
  out.filter = take(out.filter, filter, filterChecks);
  if (isNumber(tempo)) out.tempo = tempo;
  if (Array.isArray(cc)) {
    for (let i = 0; i < 3; i++) if (Number.isInteger(cc[i])) out.cc[i] = cc[i] as number;
  }
  if (mod !== undefined) out.mod = mergeRoutes(structuredClone(mod));
  return out;
}
