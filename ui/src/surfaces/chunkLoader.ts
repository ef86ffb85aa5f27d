/** Code fetched once and kept: what lazily loaded surfaces, popups and modules share. */
export interface ChunkLoader<T> {
  /** One request for every caller; a failed one is tried again on the next ask. */
  fetch(): Promise<T>;
  /** The value once it is in, without waiting. */
  now(): T | null;
}

export function chunkLoader<T>(load: () => Promise<T>): ChunkLoader<T> {
  let loaded: T | null = null;
  let loading: Promise<T> | null = null;
  return {
    fetch() {
      loading ??= load().then(
        (value) => (loaded = value),
        (error: unknown) => {
          // The chunk may have failed on a passing network error.
          loading = null;
          throw error;
        },
      );
      return loading;
    },
    now: () => loaded,
  };
}
