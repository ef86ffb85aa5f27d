// Companion packs on disk: `~/.tavro/pets/<id>/` each holding `pet.json` and a sprite sheet, the
// active pet's id in `~/.tavro/pets/.active`, and the bundled default pack written there on first
// use. The shell serves files under this folder to the overlay page.
import { cpSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { checkPetPack, DEFAULT_PET_ID, type PetListEntry } from '../../ui/src/host/mock/petPacks.ts';
import type { PetPackStore, PetScanCandidate } from '../../ui/src/host/mock/pets.ts';
import { defaultPetSheet, DEFAULT_PET_MANIFEST } from './pet_sheet.ts';

function readJson(file: string): unknown {
  try {
    return JSON.parse(readFileSync(file, 'utf8')) as unknown;
  } catch {
    return undefined;
  }
}

function sizeOf(file: string): number | null {
  try {
    const stat = statSync(file);
    return stat.isFile() ? stat.size : null;
  } catch {
    return null;
  }
}

/** Checks the pack in `folder`; a folder without pet.json is not a pack at all (null). */
function inspect(folder: string): { id: string; displayName: string; valid: boolean; issues: string[]; sheet: string; manifest: ReturnType<typeof checkPetPack>['manifest'] } | null {
  const manifestFile = path.join(folder, 'pet.json');
  if (!existsSync(manifestFile)) return null;
  const raw = readJson(manifestFile);
  const check = raw === undefined ? { manifest: null, issues: ['pet.json is not valid JSON'] } : checkPetPack(raw, path.basename(folder), (rel) => sizeOf(path.join(folder, rel)));
  const id = check.manifest?.id ?? path.basename(folder).toLowerCase();
  return {
    id,
    displayName: check.manifest?.displayName ?? id,
    valid: check.manifest !== null,
    issues: check.issues,
    sheet: path.join(folder, check.manifest?.spritesheet ?? 'spritesheet.png'),
    manifest: check.manifest,
  };
}

export function filePetStore(homeDir: string): PetPackStore {
  const root = path.join(homeDir, '.tavro', 'pets');
  const activeFile = path.join(root, '.active');
  const expand = (p: string) => (p === '~' ? homeDir : p.startsWith('~/') ? path.join(homeDir, p.slice(2)) : path.resolve(homeDir, p));

  const ensureBundled = () => {
    const folder = path.join(root, DEFAULT_PET_ID);
    if (existsSync(path.join(folder, 'pet.json'))) return;
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, 'spritesheet.png'), defaultPetSheet());
    writeFileSync(path.join(folder, 'pet.json'), `${JSON.stringify(DEFAULT_PET_MANIFEST, null, 2)}\n`);
  };

  const list = (): PetListEntry[] => {
    ensureBundled();
    const active = activeId();
    const entries: PetListEntry[] = [];
    for (const name of readdirSync(root).sort()) {
      if (name.startsWith('.')) continue;
      const folder = path.join(root, name);
      const pack = inspect(folder);
      if (!pack) continue;
      const m = pack.manifest;
      entries.push({
        id: pack.id,
        displayName: pack.displayName,
        path: folder,
        spritesheetAbsolutePath: pack.sheet,
        source: pack.id === DEFAULT_PET_ID ? 'bundled' : 'local',
        active: pack.id === active,
        valid: pack.valid,
        issues: pack.issues,
        ...(m ? { manifest: { cellWidth: m.cellWidth, cellHeight: m.cellHeight, cols: m.cols, rows: m.rows }, fps: m.fps, stateRows: m.stateRows } : {}),
      });
    }
    return entries;
  };

  function activeId(): string | null {
    try {
      const id = readFileSync(activeFile, 'utf8').trim();
      return id === '' ? null : id;
    } catch {
      return DEFAULT_PET_ID;
    }
  }

  const candidate = (folder: string): PetScanCandidate | null => {
    const pack = inspect(folder);
    return pack ? { sourcePath: folder, petId: pack.id, displayName: pack.displayName, valid: pack.valid, issues: pack.issues } : null;
  };

  return {
    list,
    activeId,
    setActiveId(id) {
      mkdirSync(root, { recursive: true });
      writeFileSync(activeFile, id ?? '');
    },
    scan(sourcePath) {
      const folder = expand(sourcePath);
      const single = candidate(folder);
      if (single) return [single];
      let names: string[] = [];
      try {
        names = readdirSync(folder).sort();
      } catch {
        throw new Error(`cannot read ${sourcePath}`);
      }
      return names.map((name) => candidate(path.join(folder, name))).filter((c): c is PetScanCandidate => c !== null);
    },
    install(sourcePath) {
      const folder = expand(sourcePath);
      const pack = inspect(folder);
      if (!pack) throw new Error(`${sourcePath} holds no pet.json`);
      if (!pack.valid) throw new Error(pack.issues.join('; '));
      if (pack.id === DEFAULT_PET_ID) throw new Error(`${pack.id} is the bundled pet`);
      const target = path.join(root, pack.id);
      if (path.resolve(target) === path.resolve(folder)) return { petId: pack.id, path: target };
      if (existsSync(target)) throw new Error(`${pack.id} is already installed`);
      mkdirSync(root, { recursive: true });
      cpSync(folder, target, { recursive: true, dereference: false, filter: (src) => !lstatSync(src).isSymbolicLink() });
      return { petId: pack.id, path: target };
    },
    remove(petId) {
      const entry = list().find((p) => p.id === petId);
      if (!entry || !entry.path.startsWith(root + path.sep)) throw new Error(`unknown pet ${petId}`);
      rmSync(entry.path, { recursive: true, force: true });
    },
  };
}
