// The stand-in agent's image generation: a prompt with the marker runs an image tool that ends
// with two session media assets attached to the reply, as a real image tool's output arrives.
import { encodeBlockJpeg } from './jpeg';
import { storeGeneratedMedia } from './media';
import type { MockContext } from './context';
import type { MockMessage, MockRunRecord, MockSession, MockToolCall } from './records';
import { emitRunEvent } from './runs';
import type { ReplyStep } from './subagents';

export const GENERATED_MEDIA_MARKER = '__TAVRO_MEDIA__';
/** How long the image tool runs before its pictures arrive, long enough to see it working. */
export const IMAGE_TOOL_MS = 600;

export const GENERATED_MEDIA_REPLY = 'Generated two images: a dusk gradient and a tile pattern. Click one to open it.';

function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The pictures the tool "draws": flat 8 × 8 blocks are all the mock's encoder needs. */
const PICTURES: { name: string; width: number; height: number; shade(bx: number, by: number): number }[] = [
  { name: 'dusk-gradient.jpg', width: 480, height: 320, shade: (bx, by) => 40 + bx * 2.5 + by * 2 },
  { name: 'tile-pattern.jpg', width: 320, height: 320, shade: (bx, by) => ((bx >> 2) + (by >> 2)) % 2 === 0 ? 215 : 70 },
];

export function generatedMediaSteps(ctx: MockContext, session: MockSession, run: MockRunRecord, text: string, assistantOf: () => MockMessage | undefined): ReplyStep[] {
  if (!text.includes(GENERATED_MEDIA_MARKER)) return [];
  let tool: MockToolCall | undefined;
  return [
    () => {
      const assistant = assistantOf();
      if (!assistant) return;
      const prompt = 'A dusk gradient and a tile pattern';
      tool = {
        toolCallId: `mock-image-${ctx.newId()}`,
        toolName: 'generate_image',
        status: 'running',
        output: '',
        runId: run.runId,
        responseMessageId: assistant.id,
        presentation: { kind: 'image', actionVerb: 'Generated image', inputPreview: JSON.stringify({ prompt, count: PICTURES.length }), summary: prompt },
      };
      assistant.tools.push(tool);
      emitRunEvent(ctx, session, run.runId, { type: 'tool/start', toolCallId: tool.toolCallId, toolName: tool.toolName, responseMessageId: assistant.id, args: { prompt }, presentation: tool.presentation });
      return IMAGE_TOOL_MS;
    },
    () => {
      const assistant = assistantOf();
      if (!assistant || !tool || tool.status !== 'running') return;
      const attachments = PICTURES.map((picture) => {
        const asset = storeGeneratedMedia(ctx, {
          sessionId: session.id,
          mimeType: 'image/jpeg',
          name: picture.name,
          base64: base64Of(encodeBlockJpeg(picture.width, picture.height, picture.shade)),
          contentKind: 'image',
        });
        return { ...asset, kind: 'media', width: picture.width, height: picture.height } as Record<string, unknown>;
      });
      const output = `Generated ${attachments.length} images: ${PICTURES.map((p) => p.name).join(', ')}`;
      tool.status = 'done';
      tool.output = output;
      tool.presentation = { ...tool.presentation, output: { text: output, truncated: false, redacted: false } };
      assistant.attachments.push(...attachments);
      emitRunEvent(ctx, session, run.runId, {
        type: 'tool/end',
        toolCallId: tool.toolCallId,
        toolName: tool.toolName,
        responseMessageId: assistant.id,
        isError: false,
        result: output,
        presentation: tool.presentation,
        attachments,
      });
    },
  ];
}
