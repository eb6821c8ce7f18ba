import type { ImageResolver } from "./render";

const shotName = /^shot-[a-z0-9-]{1,55}\.png$/;

// Images of a document come only from its own folder and only as screenshots by their name, whatever path
// or address the target gives; anything else shows as its alt text.
export function shotImageResolver(folder: string, toUrl: (path: string) => string): ImageResolver {
  const separator = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  const base = folder.replace(/[\\/]+$/, "");
  return (_alt, target) => {
    let name = target.trim();
    if (name.startsWith("<") && name.endsWith(">")) name = name.slice(1, -1);
    try {
      name = decodeURIComponent(name);
    } catch {
      return null;
    }
    name = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
    return shotName.test(name) ? toUrl(base + separator + name) : null;
  };
}

// The folder of a document's path: everything before its last separator.
export function documentFolder(path: string | null): string | null {
  if (path === null) return null;
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? null : path.slice(0, cut);
}
