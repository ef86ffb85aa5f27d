// A small preview of an image attachment in the shelf, from the bytes that will be saved.
import { useEffect, useState } from 'react';

export function AttachmentThumb({ blob, name }: { blob: Blob; name: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const made = URL.createObjectURL(blob);
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the URL lives exactly as long as this blob is shown
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [blob]);
  if (!url) return null;
  return <img className="tavro-attachment-thumb" data-testid="attachment-thumb" src={url} alt={name} />;
}
