// A transcript column that renders inline artifacts reports its width for the host to size them
// with (the prompt reads it through the state's artifact fields).
import { useEffect, type RefObject } from 'react';
import { observeTranscriptColumn } from '../../state/artifactHost';

/** Registers the column behind the ref while `enabled` (a transcript that renders inline artifacts). */
export function useTranscriptColumnWidth(ref: RefObject<Element | null>, enabled: boolean): void {
  useEffect(() => {
    const element = ref.current;
    if (!enabled || !element) return;
    return observeTranscriptColumn(element);
  }, [ref, enabled]);
}
