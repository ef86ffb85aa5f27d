/** The last segment of a folder path (a trailing separator ignored), or the path itself. */
export function folderName(path: string): string {
  return path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path;
}
