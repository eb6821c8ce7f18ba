// The built pages beside the size table they are budgeted against: each page, each shared module's script
// and style sheet, and the whole asset table raw and brotli-compressed as the program embeds it.
// Usage: node bench/page_sizes.mjs <built pages folder>   (the build's is build/pages)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const folder = process.argv[2];
if (!folder) {
  console.error("usage: node bench/page_sizes.mjs <built pages folder>");
  process.exit(2);
}

// Bytes by asset, as the reference build lists them.
const reference = {
  "index.html": 1195, "settings.html": 1390, "welcome.html": 1143, "popup.html": 948, "pill.html": 945, "snip.html": 631,
  "index.js": 113255, "settings.js": 96381, "welcome.js": 9888, "popup.js": 77, "pill.js": 77, "snip.js": 3865,
  "boot.js": 7659, "api.js": 91395, "window.js": 16334, "Segmented.js": 118489, "WindowControls.js": 3828,
  "Icon.js": 3983, "ShortcutRecorder.js": 3352, "viewmodel.js": 5873,
  "api.css": 28583, "index.css": 39042, "settings.css": 13139, "welcome.css": 4060, "boot.css": 2861, "snip.css": 1453,
  "Segmented.css": 3378, "WindowControls.css": 1733, "ShortcutRecorder.css": 661,
};

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const built = new Map();
let raw = 0;
let compressed = 0;
let count = 0;
for (const path of files(folder)) {
  const bytes = readFileSync(path);
  raw += bytes.length;
  compressed += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  count += 1;
  const name = path.slice(path.lastIndexOf("/") + 1);
  // "api-1a2b3c4d.js" is the module "api.js"; fonts keep their own names.
  const asset = name.replace(/-[A-Za-z0-9_-]{8}(\.(js|css))$/, "$1");
  built.set(asset, (built.get(asset) ?? 0) + bytes.length);
}

const rows = [...new Set([...Object.keys(reference), ...built.keys()])].filter((asset) => !/\.(woff2?)$/.test(asset));
const width = Math.max(...rows.map((asset) => asset.length));
console.log(`${"asset".padEnd(width)}  ${"built".padStart(9)}  ${"reference".padStart(9)}`);
for (const asset of rows) {
  const have = built.has(asset) ? String(built.get(asset)) : "—";
  const want = asset in reference ? String(reference[asset]) : "—";
  console.log(`${asset.padEnd(width)}  ${have.padStart(9)}  ${want.padStart(9)}`);
}
const fonts = [...built].filter(([asset]) => /\.woff2?$/.test(asset));
console.log(`fonts: ${fonts.length} files, ${fonts.reduce((sum, [, size]) => sum + size, 0)} bytes`);
console.log(`table: ${count} assets, ${raw} bytes, ${compressed} compressed; reference 43 assets, 710644 bytes, 304293 compressed`);
