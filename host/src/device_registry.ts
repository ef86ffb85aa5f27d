// Devices admitted by token get their own credential, so the token need not be kept by the
// client. Only a hash of each secret is kept, in a file readable by this user alone, so a host
// restarted on the same data folder still knows its devices.
import { createHash, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

interface DeviceEntry {
  name: string;
  secretHash: string;
  issuedAt: string;
}

function hash(secret: string): string {
  return createHash('sha256').update(secret, 'utf8').digest('hex');
}

/** Compares two secrets in time that does not depend on where they differ. */
export function tokensEqual(given: string, expected: string): boolean {
  const a = createHash('sha256').update(given, 'utf8').digest();
  const b = createHash('sha256').update(expected, 'utf8').digest();
  return timingSafeEqual(a, b);
}

export class DeviceRegistry {
  private readonly devices = new Map<string, DeviceEntry>();

  /** `file` null keeps devices in memory only (tests, a host without a data folder). */
  constructor(
    private readonly file: string | null,
    private readonly log: (message: string) => void = () => {},
  ) {
    if (!file) return;
    try {
      const parsed = JSON.parse(fs.readFileSync(file, 'utf8')) as Record<string, DeviceEntry>;
      for (const [id, entry] of Object.entries(parsed)) {
        if (entry && typeof entry.secretHash === 'string') this.devices.set(id, entry);
      }
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'ENOENT') log(`ignoring unreadable device list ${file}: ${(error as Error).message}`);
    }
  }

  issue(name: string): { deviceId: string; deviceSecret: string } {
    const deviceId = `device-${randomUUID()}`;
    const deviceSecret = randomBytes(32).toString('base64url');
    this.devices.set(deviceId, { name: name.slice(0, 128), secretHash: hash(deviceSecret), issuedAt: new Date().toISOString() });
    this.save();
    return { deviceId, deviceSecret };
  }

  verify(deviceId: string, deviceSecret: string): boolean {
    const entry = this.devices.get(deviceId);
    if (!entry) return false;
    return timingSafeEqual(Buffer.from(entry.secretHash, 'hex'), Buffer.from(hash(deviceSecret), 'hex'));
  }

  private save(): void {
    if (!this.file) return;
    try {
      fs.mkdirSync(path.dirname(this.file), { recursive: true, mode: 0o700 });
      const temp = `${this.file}.${process.pid}.tmp`;
      fs.writeFileSync(temp, JSON.stringify(Object.fromEntries(this.devices)), { mode: 0o600 });
      fs.renameSync(temp, this.file);
    } catch (error) {
      this.log(`could not save the device list: ${(error as Error).message}`);
    }
  }
}
