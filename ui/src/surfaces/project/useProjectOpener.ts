// Opening a project folder: the shell's folder chooser when there is one, else a typed path.
// A project the host does not trust yet opens untrusted, and the trust dialog asks the user.
import { useCallback, useRef, useState } from 'react';
import { canPickFolder, pickFolder } from '../../host/folderPicker';
import type { StateRuntime } from '../../state/runtime';
import { fill, useSurfaceLocale } from '../text';
import { pickerTexts } from './picker.i18n';

export interface ProjectOpener {
  /** Asks the user for a folder and opens it; cancelling changes nothing. */
  open(): void;
  /** True while the typed-path dialog is shown (no native chooser). */
  typing: boolean;
  /** Opens a typed path; resolves to the error to show, or null once opened. */
  openTyped(path: string): Promise<string | null>;
  cancelTyping(): void;
}

export function useProjectOpener(runtime: StateRuntime | null, notify: (text: string) => void): ProjectOpener {
  const locale = useSurfaceLocale();
  const [typing, setTyping] = useState(false);
  // The native chooser is modal; a second Ctrl+O while it is up must not stack another one.
  const picking = useRef(false);

  const open = useCallback(() => {
    if (!runtime || picking.current) return;
    if (!canPickFolder()) {
      setTyping(true);
      return;
    }
    picking.current = true;
    void (async () => {
      try {
        const path = await pickFolder(fill(pickerTexts['picker.title'], locale));
        if (path) await runtime.navigator.openProject(path, { autoTrust: false });
      } catch (error) {
        notify(fill(pickerTexts['picker.failed'], locale, { error: error instanceof Error ? error.message : String(error) }));
      } finally {
        picking.current = false;
      }
    })();
  }, [runtime, locale, notify]);

  const openTyped = useCallback(
    async (path: string) => {
      if (!runtime) return null;
      const result = await runtime.navigator.openProject(path, { autoTrust: false });
      if (!result.ok) return result.error;
      setTyping(false);
      return null;
    },
    [runtime],
  );

  const cancelTyping = useCallback(() => setTyping(false), []);
  return { open, typing, openTyped, cancelTyping };
}
