// Linked device folders: the folders and cards tied to one export target, what each holds as the target
// reads it, and writing tables straight into them. Desktop shell only, through the host's file service.
//
// The store runs on the page's main thread; decoding and converting the files is device work, done on the
// device worker in the page. A scan started while another of the same folder runs replaces it: only the
// newest sets the folder's entries.
import { pageStorage, readStoredJson, writeStored, type StoredItems } from '../platform/storage';
import type { TableShape } from '../document/tableShape';
import { desktopFiles, type FileBackend } from '../platform/fileBackends';
import { randomUuid } from '../shell/telemetry.svelte';
import { encodeForDevice, type ExportFile } from './deviceConversion';
import type { CompatibilityCheck } from './deviceFiles';
import { getDeviceProfile, type DeviceProfile } from './deviceProfiles';
import { deviceWorkHere, messageOf, type Conversion, type DeviceWork } from './deviceWork';
import { deviceWorkOnWorker } from './deviceWorkers';

export { rereadDeviceFile } from './deviceWork';

/** One folder or card linked to an export target. */
export interface DeviceFolder {
  id: string;
  /** The target's name when the folder was linked ("Serum / Serum 2"). */
  name: string;
  profileId: string;
  /** As the host's folder dialog answered it. */
  path: string;
}

/** One table file of a linked folder and how its target reads it. */
export interface DeviceFolderItem {
  name: string;
  path: string;
  check: CompatibilityCheck;
  /** A file to convert whose conversion, written under another name, is there already: that file's name. */
  convertedAs?: string;
  /** For a file that converting rewrites in place: what it loses for good, said of it ("keeps 256 of its 300 frames"). */
  losses?: readonly string[];
  /** The fingerprint of the bytes this item was made from; a fix rewrites those bytes or nothing. */
  sourceHash?: string;
}

/**
 * Why the target can't use an item, naming the file so a musician knows which one to look at: "<name>: <why>",
 * or the reason alone when it begins with the name already.
 */
export function unusableLine(item: DeviceFolderItem): string {
  const why = item.check.issues.join('; ');
  return why.startsWith(item.name) ? why : `${item.name}: ${why}`;
}

/** What a fix wrote; `renamed` is set when the target's name for the file belonged to another file. */
export interface FixResult {
  /** Relative to the folder's table folder. */
  paths: string[];
  renamed?: { taken: string; written: string };
  /** The file's bytes were not the ones scanned, so nothing was written. */
  changed?: true;
}

export const devicesStorageKey = 'lumatrope.devices';

/** What the store needs from where the page runs; the page's own is `pageDeviceFolderEnvironment`. */
export interface DeviceFolderEnvironment {
  files: FileBackend;
  storage(): StoredItems | undefined;
  /** The host's folder dialog, which grants the chosen folder and everything under it; null when cancelled. */
  chooseFolder(title: string): Promise<string | null>;
  randomUuid(): string;
  /** Where the files are decoded and converted; on the calling thread when not given. */
  work?: DeviceWork;
}

const hostServices = () => import('../platform/hostServices');

export const pageDeviceFolderEnvironment: DeviceFolderEnvironment = {
  files: desktopFiles,
  storage: pageStorage,
  chooseFolder: async (title) => (await hostServices()).dialog.open({ directory: true, recursive: true, title }),
  randomUuid,
  work: typeof Worker === 'undefined' ? deviceWorkHere : deviceWorkOnWorker(),
};

const isFolder = (value: unknown): value is DeviceFolder => {
  if (typeof value !== 'object' || value === null) return false;
  const f = value as Record<string, unknown>;
  return typeof f.id === 'string' && typeof f.name === 'string' && typeof f.profileId === 'string' && typeof f.path === 'string';
};

const without = <T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> => {
  const rest = { ...record };
  delete rest[key];
  return rest;
};

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** A file name split where a number goes to make it free: before any size part, then the extension. */
function numberingPoint(path: string, profile: DeviceProfile): { head: string; tail: string } {
  const dot = path.lastIndexOf('.');
  const stem = path.slice(0, dot);
  const extension = path.slice(dot);
  const suffix = profile.sizeSuffix;
  // The export naming turns any size suffix of the table's own name into "_<digits>", so a stem that
  // still ends in one carries the size part the export added.
  const match = suffix === undefined ? null : new RegExp(`${escapeRegExp(suffix)}\\d+$`, 'i').exec(stem);
  const cut = match ? match.index : stem.length;
  return { head: stem.slice(0, cut), tail: stem.slice(cut) + extension };
}

/** "Pad.wt" → "Pad 2.wt"; a size part the target reads from the name ("Lead-WT512") stays at the end. */
function numberedName(path: string, n: number, profile: DeviceProfile): string {
  const { head, tail } = numberingPoint(path, profile);
  return `${head} ${n}${tail}`;
}

/** Whether `name` is `path` itself or one of its numbered names, in any letter case: a card may list "pad.wt" as "PAD.WT". */
function isNameOrNumbered(name: string, path: string, profile: DeviceProfile): boolean {
  if (name.toLowerCase() === path.toLowerCase()) return true;
  const { head, tail } = numberingPoint(path, profile);
  const match = new RegExp(`^${escapeRegExp(head)} (\\d+)${escapeRegExp(tail)}$`, 'i').exec(name);
  return match !== null && Number(match[1]) >= 2 && !match[1].startsWith('0');
}

export class DeviceFolderStore {
  /** In the order linked. */
  collections: readonly DeviceFolder[] = $state.raw([]);
  /** Folder id → the files its last finished scan found. */
  items: Readonly<Record<string, readonly DeviceFolderItem[]>> = $state.raw({});
  /** Folder id → true while a scan of it runs. */
  busy: Readonly<Record<string, boolean>> = $state.raw({});
  /** Folder id → the message of its last failed scan. */
  errors: Readonly<Record<string, string>> = $state.raw({});

  readonly #env: DeviceFolderEnvironment;
  /** Target and source path → the source's conversion, for the run. */
  readonly #conversions = new Map<string, Conversion>();
  readonly #work: DeviceWork;
  /** Folder id → while scans of it run: the newest one's work, and the end that every caller of them waits for. */
  readonly #scans = new Map<string, { work?: Promise<void>; ended: Promise<void>; end: () => void }>();

  constructor(env: DeviceFolderEnvironment = pageDeviceFolderEnvironment) {
    this.#env = env;
    this.#work = env.work ?? deviceWorkHere;
    this.collections = this.#load();
  }

  #load(): DeviceFolder[] {
    // Unreadable text is an empty list, which the next link writes over.
    const parsed = readStoredJson(devicesStorageKey, this.#env.storage());
    return Array.isArray(parsed) ? parsed.filter(isFolder) : [];
  }

  #save(): void {
    // A full or blocked storage keeps the links for this run only.
    writeStored(devicesStorageKey, JSON.stringify(this.collections), this.#env.storage());
  }

  profileOf(folder: DeviceFolder): DeviceProfile {
    const profile = getDeviceProfile(folder.profileId);
    if (!profile) throw new Error(`Unknown device profile ${folder.profileId}`);
    return profile;
  }

  /** The folder inside the linked one where the target keeps its tables. */
  tableDir(folder: DeviceFolder): string {
    const profile = this.profileOf(folder);
    if (profile.folder === '') return folder.path;
    return profile.folder.split('/').reduce((path, part) => this.#env.files.join(path, part), folder.path);
  }

  /** Links a folder the user chooses for the target; undefined for an unknown target or a cancelled dialog. */
  async add(profileId: string): Promise<DeviceFolder | undefined> {
    const profile = getDeviceProfile(profileId);
    if (!profile) return undefined;
    const path = await this.#env.chooseFolder(`Choose the folder or card for ${profile.name}`);
    if (path === null) return undefined;
    const folder: DeviceFolder = { id: this.#env.randomUuid(), name: profile.name, profileId, path };
    this.collections = [...this.collections, folder];
    this.#save();
    await this.scan(folder);
    return folder;
  }

  /** Forgets the link; the folder's files stay where they are. */
  remove(id: string): void {
    this.collections = this.collections.filter((f) => f.id !== id);
    this.#save();
  }

  /**
   * Tests every table file of the folder against its target; a folder that can't be read goes to `errors`.
   * A scan started while another of the folder runs replaces it: the older one sets nothing, and it resolves
   * when the newest ends, as `busy` stays set until then.
   */
  async scan(folder: DeviceFolder): Promise<void> {
    const profile = this.profileOf(folder);
    const dir = this.tableDir(folder);
    const id = folder.id;
    this.busy = { ...this.busy, [id]: true };
    let run = this.#scans.get(id);
    if (!run) {
      let end = () => {};
      const ended = new Promise<void>((done) => (end = done));
      run = { work: undefined, ended, end };
      this.#scans.set(id, run);
    }
    const scans = run;
    let work: Promise<void> | undefined;
    const current = () => scans.work === work;
    work = this.#scanInto(folder, profile, dir, current);
    scans.work = work;
    // The newest scan, when it ends, clears `busy` and answers every caller of the scans it replaced; a
    // replaced one may still be reading, and is not waited for.
    void work.then(() => {
      if (!current()) return;
      this.#scans.delete(id);
      this.busy = without(this.busy, id);
      scans.end();
    });
    await scans.ended;
  }

  async #scanInto(folder: DeviceFolder, profile: DeviceProfile, dir: string, current: () => boolean): Promise<void> {
    const files = this.#env.files;
    try {
      if (!(await files.exists(dir))) {
        if (current()) this.#scanned(folder.id, []);
        return;
      }
      const found: DeviceFolderItem[] = [];
      const lengths = new Map<string, number>();
      const conversions = new Map<DeviceFolderItem, Conversion>();
      for (const entry of await files.list(dir)) {
        if (entry.dir) continue;
        // A replaced scan stops, leaving the device worker to the one that replaced it.
        if (!current()) return;
        const item: DeviceFolderItem = { name: entry.name, path: entry.path, check: { status: 'invalid', issues: [] } };
        try {
          const bytes = await files.read(entry.path);
          lengths.set(entry.name.toLowerCase(), bytes.length);
          const key = `${profile.id}\n${entry.path}`;
          const known = this.#conversions.get(key);
          const answer = await this.#work({
            kind: 'scan',
            bytes,
            name: entry.name,
            profileId: profile.id,
            knownHash: known?.sourceHash,
          });
          item.check = answer.check;
          item.sourceHash = answer.sourceHash;
          const conversion =
            answer.check.status !== 'convert'
              ? undefined
              : (answer.conversion ?? (known?.sourceHash === answer.sourceHash ? known : undefined));
          if (conversion) {
            this.#conversions.set(key, conversion);
            conversions.set(item, conversion);
          }
        } catch (error) {
          item.check = { status: 'invalid', issues: [messageOf(error)] };
        }
        found.push(item);
      }
      for (const [item, conversion] of conversions) {
        const written = conversion.written;
        if (!written) {
          // Converting would fail on this file alone; it must not hold back the others.
          item.check = { status: 'invalid', issues: [conversion.error ?? `${item.name} can’t be converted`] };
          continue;
        }
        if (written.path === item.name) {
          if (conversion.losses) item.losses = conversion.losses;
          continue;
        }
        // Converted before when a file under the conversion's name, or a numbered one, holds its bytes.
        for (const other of found) {
          if (other === item || lengths.get(other.name.toLowerCase()) !== written.length) continue;
          if (!isNameOrNumbered(other.name, written.path, profile)) continue;
          if (!current()) return;
          const { hash } = await this.#work({ kind: 'hash', bytes: await files.read(other.path) });
          if (hash !== written.hash) continue;
          item.convertedAs = other.name;
          break;
        }
      }
      if (current()) this.#scanned(folder.id, found);
    } catch (error) {
      if (current()) this.errors = { ...this.errors, [folder.id]: messageOf(error) };
    }
  }

  #scanned(id: string, found: DeviceFolderItem[]): void {
    this.items = { ...this.items, [id]: found };
    this.errors = without(this.errors, id);
  }

  /** Writes the table for the folder's target into its table folder; answers the written paths. */
  async send(folder: DeviceFolder, frames: readonly Float32Array[], name: string, shape?: TableShape): Promise<string[]> {
    return this.sendFiles(folder, this.planSend(folder, frames, name, shape));
  }

  /** The files a send of the table would write into the folder, encoded for its target. */
  planSend(folder: DeviceFolder, frames: readonly Float32Array[], name: string, shape?: TableShape): ExportFile[] {
    return encodeForDevice(frames, name, this.profileOf(folder), shape);
  }

  /** The paths of those files that the folder already has, in their order: a send would replace them. */
  async existingFiles(folder: DeviceFolder, files: readonly ExportFile[]): Promise<string[]> {
    const dir = this.tableDir(folder);
    const backend = this.#env.files;
    const taken: string[] = [];
    for (const file of files) if (await backend.exists(backend.join(dir, file.path))) taken.push(file.path);
    return taken;
  }

  /** Writes planned files into the folder and scans it again; answers the written paths. */
  async sendFiles(folder: DeviceFolder, files: readonly ExportFile[]): Promise<string[]> {
    const written = await this.writeExportFiles(this.tableDir(folder), files);
    await this.scan(folder);
    return written;
  }

  /**
   * Rewrites one scanned file in the target's format. When that gives it another name (a ".wav" in a
   * Surge XT folder becomes a ".wt", a size suffix is renamed) and another file already has that name,
   * the fixed file goes under a free one: the other file is the user's own and must not be replaced.
   * A file whose bytes are no longer the ones the item was scanned from is left alone (`changed`): what
   * converting it loses was told of other bytes. The folder is scanned again afterwards unless `scan` is
   * false, for a caller that rewrites many files and scans once at the end.
   */
  async fix(folder: DeviceFolder, item: DeviceFolderItem, { scan = true }: { scan?: boolean } = {}): Promise<FixResult> {
    const profile = this.profileOf(folder);
    if (profile.format === 'z-files') {
      throw new Error(`${profile.name} files are a set; export the table again to rewrite all of them.`);
    }
    const dir = this.tableDir(folder);
    const file = await this.#work({
      kind: 'convert',
      bytes: await this.#env.files.read(item.path),
      name: item.name,
      profileId: profile.id,
      sourceHash: item.sourceHash,
    });
    if ('changed' in file) {
      if (scan) await this.scan(folder);
      return { paths: [], changed: true };
    }
    let path = file.path;
    if (path !== item.name && (await this.#taken(dir, path, item.name))) {
      let n = 2;
      while (await this.#taken(dir, numberedName(file.path, n, profile), item.name)) n++;
      path = numberedName(file.path, n, profile);
    }
    const paths = await this.writeExportFiles(dir, [{ path, bytes: file.bytes }]);
    if (scan) await this.scan(folder);
    return path === file.path ? { paths } : { paths, renamed: { taken: file.path, written: path } };
  }

  /** Whether another file than `own` stands at `name` in the folder. */
  async #taken(dir: string, name: string, own: string): Promise<boolean> {
    const files = this.#env.files;
    if (!(await files.exists(files.join(dir, name)))) return false;
    // On a card's FAT file system "Pad.wav" is the same file as "Pad.WAV": only a listing tells whether
    // a name that differs from the file's own in letter case is a second file.
    if (name.toLowerCase() !== own.toLowerCase()) return true;
    return (await files.list(dir)).some((e) => e.name === name);
  }

  /** Writes each file under the folder, making missing folders on the way; answers the files' paths. */
  async writeExportFiles(folder: string, files: readonly ExportFile[]): Promise<string[]> {
    const backend = this.#env.files;
    for (const file of files) {
      const full = backend.join(folder, file.path);
      const cut = Math.max(full.lastIndexOf('/'), full.lastIndexOf('\\'));
      if (cut > 0) await backend.mkdir(full.slice(0, cut));
      await backend.write(full, file.bytes);
    }
    return files.map((f) => f.path);
  }
}

/** The page's one store of linked folders. */
export const deviceFolderStore = new DeviceFolderStore();
