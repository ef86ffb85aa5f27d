import { useEffect, useRef, useState } from 'react';
import type { HostClient } from '../../../host/client';
import { failureText } from '../../../host/failureText';
import { useSurfaceLocale, type SurfaceText } from '../../text';
import type { composerTexts } from '../composer.i18n';

export interface VoiceInputProps {
  t: SurfaceText<keyof typeof composerTexts>;
  client: HostClient | null;
  sessionId: string | null;
  disabled?: boolean;
  onTranscript(text: string): void;
  notify?(text: string): void;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** Records from the microphone while on; the host transcribes the recording when it stops. */
export function VoiceInput({ t, client, sessionId, disabled, onTranscript, notify }: VoiceInputProps) {
  const locale = useSurfaceLocale();
  const [state, setState] = useState<'idle' | 'recording' | 'transcribing'>('idle');
  const recorder = useRef<MediaRecorder | null>(null);

  // Leaving the composer mid-recording releases the microphone.
  useEffect(
    () => () => {
      const active = recorder.current;
      recorder.current = null;
      if (active && active.state !== 'inactive') active.stop();
      active?.stream.getTracks().forEach((track) => track.stop());
    },
    [],
  );

  const transcribe = async (blob: Blob) => {
    if (!client || blob.size === 0) {
      setState('idle');
      return;
    }
    setState('transcribing');
    const audioBase64 = toBase64(new Uint8Array(await blob.arrayBuffer()));
    const response = await client.request({ type: 'speech/transcribe', input: { audioBase64, mimeType: blob.type || 'audio/webm', ...(sessionId ? { sessionId } : {}) } });
    setState('idle');
    if (!response.success) {
      notify?.(t('voice.failed', { error: failureText(response, locale) ?? response.error ?? '' }));
      return;
    }
    const text = response.data && typeof response.data === 'object' ? (response.data as Record<string, unknown>).text : undefined;
    if (typeof text === 'string' && text.trim()) onTranscript(text);
  };

  const start = async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const chunks: Blob[] = [];
      const next = new MediaRecorder(stream);
      next.ondataavailable = (event) => {
        if (event.data.size > 0) chunks.push(event.data);
      };
      next.onstop = () => {
        stream.getTracks().forEach((track) => track.stop());
        if (recorder.current !== next) return;
        recorder.current = null;
        void transcribe(new Blob(chunks, { type: next.mimeType }));
      };
      recorder.current = next;
      next.start();
      setState('recording');
    } catch (error) {
      notify?.(t('voice.noMic', { error: error instanceof Error ? error.message : String(error) }));
      setState('idle');
    }
  };

  const label = state === 'recording' ? t('voice.stop') : state === 'transcribing' ? t('voice.transcribing') : t('voice.start');
  return (
    <button
      type="button"
      className="tavro-toolbar-chip"
      data-testid="composer-voice"
      data-state={state}
      title={label}
      aria-label={label}
      aria-pressed={state === 'recording'}
      disabled={disabled || state === 'transcribing'}
      onClick={() => {
        if (state === 'recording') recorder.current?.stop();
        else if (state === 'idle') void start();
      }}
    >
      {state === 'recording' ? '■' : '🎙'}
    </button>
  );
}
