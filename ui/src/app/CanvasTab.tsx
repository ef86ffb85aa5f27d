import { CanvasPanel } from '../surfaces/artifacts/CanvasPanel';
import { useSaveActions } from '../surfaces/documents/saveActions';

/** The canvas tab, whose downloads go through the page's save-as with its notices. */
export function CanvasTab() {
  const { saveText } = useSaveActions();
  return <CanvasPanel onDownload={(name, mime, text) => void saveText(name, mime, text)} />;
}
