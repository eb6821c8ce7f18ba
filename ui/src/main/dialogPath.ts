// A folder path as a dialog shows it: the user's home folder as "~", in parts that each end after a
// separator, so that the text wraps only between them.
export function shortenHome(path: string, home: string | null): string {
  const windows = /^[A-Za-z]:[\\/]Users[\\/][^\\/]+(?=$|[\\/])/.exec(path);
  if (windows) return `~${path.slice(windows[0].length)}`;
  if (home !== null) {
    const base = home.replace(/\/+$/, "");
    if (base !== "" && (path === base || path.startsWith(`${base}/`))) return `~${path.slice(base.length)}`;
    return path;
  }
  // Outside the window shell the home folder is not known; a folder directly under /home stands for it.
  const unix = /^\/home\/[^/]+(?=$|\/)/.exec(path);
  if (unix) return `~${path.slice(unix[0].length)}`;
  return path;
}

export function pathParts(path: string): string[] {
  return path.split(/(?<=[\\/])/);
}
