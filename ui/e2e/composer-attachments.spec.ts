import { deflateSync } from 'node:zlib';
import type { Page } from '@playwright/test';
import { expect, newSession, test, watchErrors } from './fixtures';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A photo-like RGB PNG: gradients with noise in the low bits, so it compresses poorly, as photos do. */
function noisyPng(width: number, height: number): Buffer {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let seed = 12345;
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    raw[row] = 0;
    for (let x = 0; x < width; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const noise = seed >>> 27;
      const at = row + 1 + x * 3;
      raw[at] = ((x * 255) / width + noise) & 0xff;
      raw[at + 1] = ((y * 255) / height + noise) & 0xff;
      raw[at + 2] = (((x + y) * 127) / (width + height) + noise) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 6 })), chunk('IEND', Buffer.alloc(0))]);
}

/** A 1×1 GIF of two frames: red, then blue. */
const TWO_FRAME_GIF = Buffer.from(
  [
    '474946383961', '01000100', '800000', 'ff0000', '0000ff',
    '21ff0b', Buffer.from('NETSCAPE2.0').toString('hex'), '03010000', '00',
    '21f904000a000000', '2c00000000010001000002024401', '00',
    '21f904000a000000', '2c00000000010001000002024c01', '00',
    '3b',
  ].join(''),
  'hex',
);

/** The natural size, byte size and type of the preview image, i.e. of the bytes that are saved. */
async function thumbFacts(page: Page) {
  return page.getByTestId('attachment-thumb').evaluate(async (img: HTMLImageElement) => {
    await img.decode();
    const blob = await (await fetch(img.src)).blob();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d')!;
    context.drawImage(img, 0, 0);
    const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
    return { width: img.naturalWidth, height: img.naturalHeight, bytes: blob.size, type: blob.type, firstPixel: [r, g, b] };
  });
}

test('a large photo is scaled and re-encoded before it is saved, and a GIF is saved as its first frame', async ({ page }) => {
  // Re-encoding a six-megapixel image takes most of the default limit on a busy machine.
  test.slow();
  const errors = watchErrors(page);
  const composer = await newSession(page);
  const png = noisyPng(3000, 2000);
  expect(png.length).toBeGreaterThan(2 * 1024 * 1024);

  await page.getByTestId('composer-file-input').setInputFiles({ name: 'holiday.png', mimeType: 'image/png', buffer: png });
  const chip = page.getByTestId('attachment-chip');
  await expect(chip).toHaveAttribute('data-status', 'ready', { timeout: 20_000 });
  await expect(chip).toContainText('holiday.jpg');
  await expect(chip).toHaveAttribute('data-mime-type', 'image/jpeg');
  const prepared = await thumbFacts(page);
  expect(prepared).toMatchObject({ width: 2048, height: 1365, type: 'image/jpeg' });
  expect(prepared.bytes).toBeLessThan(png.length);
  expect(Number(await chip.getAttribute('data-byte-size'))).toBe(prepared.bytes);

  await composer.fill('what is in this picture?');
  await composer.press('Enter');
  await expect(page.getByTestId('attachment-chip')).toHaveCount(0);
  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toContainText('You said: what is in this picture?');
  await expect(reply).toContainText(/\[attachments: \S+\.jpg\]/);
  await expect(reply).toHaveAttribute('data-status', 'done');

  await page.getByTestId('composer-file-input').setInputFiles({ name: 'blink.gif', mimeType: 'image/gif', buffer: TWO_FRAME_GIF });
  await expect(chip).toHaveAttribute('data-status', 'ready');
  await expect(chip).toContainText('blink.png');
  const frame = await thumbFacts(page);
  expect(frame).toMatchObject({ width: 1, height: 1, type: 'image/png', firstPixel: [255, 0, 0] });
  expect(errors).toEqual([]);
});

test('a failed save is retried once on send; a save that keeps failing asks before sending', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  const input = page.getByTestId('composer-file-input');
  const chips = page.getByTestId('attachment-chip');

  // Fails the first time only: the first press of Send retries it and sends.
  await input.setInputFiles({ name: 'notes__TAVRO_SAVE_FAIL_ONCE__.txt', mimeType: 'text/plain', buffer: Buffer.from('some notes') });
  await expect(chips).toHaveAttribute('data-status', 'error');
  await expect(chips).toContainText('保存失败');
  await expect(page.getByTestId('attachment-retry')).toBeVisible();
  await composer.fill('with my notes');
  await composer.press('Enter');
  await expect(chips).toHaveCount(0);
  await expect(page.getByTestId('message-assistant').last()).toContainText(/You said: with my notes \[attachments: \S+\]/);

  // Always fails: the retry on Send fails again and says so; the next Send asks.
  await input.setInputFiles({ name: 'broken__TAVRO_SAVE_FAIL__.txt', mimeType: 'text/plain', buffer: Buffer.from('never saved') });
  await expect(chips).toHaveAttribute('data-status', 'error');
  await composer.fill('without the broken file');
  await composer.press('Enter');
  await expect(page.getByText('有 1 个附件保存失败——请重试或移除后再发送。')).toBeVisible();
  await expect(composer).toHaveValue('without the broken file');
  await expect(chips).toHaveCount(1);

  await page.getByTestId('composer-send').click();
  const dialog = page.getByTestId('submit-dialog');
  await expect(dialog).toContainText('部分附件保存失败');
  await expect(dialog.getByRole('button')).toHaveText(['重试并发送', '不带它们发送', '返回']);
  await expect(dialog.getByRole('button', { name: '重试并发送' })).toBeFocused();
  // Escape is "Go back": nothing is sent, everything stays.
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(composer).toHaveValue('without the broken file');

  await page.getByTestId('composer-send').click();
  await dialog.getByRole('button', { name: '不带它们发送' }).click();
  await expect(chips).toHaveCount(0);
  await expect(composer).toHaveValue('');
  const reply = page.getByTestId('message-assistant').last();
  await expect(reply).toContainText('You said: without the broken file');
  await expect(reply).not.toContainText('[attachments:');
  expect(errors).toEqual([]);
});

test('a session another client is running asks: queue, interrupt and send, or dismiss', async ({ page }) => {
  const errors = watchErrors(page);
  const composer = await newSession(page);
  const dialog = page.getByTestId('submit-dialog');
  const replies = page.getByTestId('message-assistant');

  // Queue: the message waits behind the other client's run and then runs.
  await composer.fill('__TAVRO_OTHER_CLIENT__ queue me');
  await composer.press('Enter');
  await expect(dialog).toHaveAttribute('data-kind', 'another-client');
  await expect(dialog).toContainText('另一端正在处理');
  await expect(dialog).toContainText('这个会话已经有任务在跑。可以排队、中断后发送，或取消。');
  await dialog.getByRole('button', { name: '排队' }).click();
  await expect(page.getByTestId('queue-item')).toHaveCount(1);
  await expect(page.getByTestId('queue-item')).toContainText('queue me');
  await expect(replies.last()).toContainText(/You said: \S*TAVRO_OTHER_CLIENT\S* queue me/, { timeout: 20_000 });
  await expect(replies.last()).toHaveAttribute('data-status', 'done', { timeout: 20_000 });
  await expect(page.getByTestId('queue-item')).toHaveCount(0);

  // Dismiss (Escape): the message is withdrawn and its text is back in the composer.
  await composer.fill('__TAVRO_OTHER_CLIENT__ never mind');
  await composer.press('Enter');
  await expect(dialog).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(composer).toHaveValue('__TAVRO_OTHER_CLIENT__ never mind');
  await expect(page.getByTestId('message-user').filter({ hasText: 'never mind' })).toHaveCount(0);
  // The other client's run is still going; wait for it before the last round.
  await expect(page.getByTestId('composer-send')).toHaveText('发送', { timeout: 20_000 });

  // Interrupt and send: the other run is replaced by this message.
  await composer.fill('__TAVRO_OTHER_CLIENT__ take over');
  await composer.press('Enter');
  await dialog.getByRole('button', { name: '中断并发送' }).click();
  await expect(replies.last()).toContainText(/You said: \S*TAVRO_OTHER_CLIENT\S* take over/, { timeout: 20_000 });
  await expect(composer).toHaveValue('');
  expect(errors).toEqual([]);
});

test('attachments and text wait in their own session while another one is open', async ({ page }) => {
  const errors = watchErrors(page);
  await page.goto('./?e2eSeedSessions=2');
  await expect(page.getByTestId('host-status')).toHaveAttribute('data-ready', 'true');
  const sessions = page.getByTestId('session-item');
  const composer = page.getByTestId('composer-input');
  const chips = page.getByTestId('attachment-chip');

  await sessions.filter({ hasText: 'E2E Session 001' }).click();
  await expect(composer).toBeEnabled();
  await page.getByTestId('composer-file-input').setInputFiles({ name: 'plan.txt', mimeType: 'text/plain', buffer: Buffer.from('the plan') });
  await expect(chips).toHaveAttribute('data-status', 'ready');
  await composer.fill('draft for the first session');

  await sessions.filter({ hasText: 'E2E Session 002' }).click();
  await expect(composer).toHaveValue('');
  await expect(chips).toHaveCount(0);

  await sessions.filter({ hasText: 'E2E Session 001' }).click();
  await expect(composer).toHaveValue('draft for the first session');
  await expect(chips).toHaveCount(1);
  await expect(chips).toContainText('plan.txt');
  await expect(chips).toHaveAttribute('data-status', 'ready');
  await composer.press('Enter');
  await expect(page.getByTestId('message-assistant').last()).toContainText(/You said: draft for the first session \[attachments: \S+\]/);
  expect(errors).toEqual([]);
});
