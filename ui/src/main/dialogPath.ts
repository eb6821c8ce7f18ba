// A folder path as a dialog shows it: the home folder as "~", split after each separator so the text
// wraps only there.
export function shortenHome(path: string): string {
  const windows = /^[A-Za-z]:[\\/]Users[\\/][^\\/]+/.exec(path);
  if (windows) return `~${path.slice(windows[0].length)}`;
  const unix = /^\/home\/[^/]+/.exec(path);
  if (unix) return `~${path.slice(unix[0].length)}`;
  return path;
}

export function pathParts(path: string): string[] {
  return path.split(/(?<=[\\/])/);
}
