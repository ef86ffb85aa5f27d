// What a host-kept list says before it has rows to show: loading, why it could not be read, or empty.
import type { HostList } from './useHostList';

export function HostListStatus<T>({ items, loading, failed, empty }: { items: HostList<T>; loading: string; failed(error: string): string; empty: string }) {
  if (items === null) return <p className="tavro-settings-hint">{loading}</p>;
  if (!Array.isArray(items)) {
    return (
      <p className="tavro-settings-field-error" role="alert">
        {failed(items.error)}
      </p>
    );
  }
  return items.length === 0 ? <p className="tavro-settings-hint">{empty}</p> : null;
}
