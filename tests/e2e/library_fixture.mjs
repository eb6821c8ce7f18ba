// A small library on disk for the browser tests and the benchmark: projects with recordings that hold a
// transcript, a summary and their pipeline state, screenshots as real PNG files, and the settings that name
// the last project.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

// A width × height PNG of one colour.
export function png(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export function libraryRoot(home) {
  return join(home, "Documents", "Quorvale");
}

// { project: [{ folder, title, shots?, kind?, talk?, notes? }] }, newest first or not: the core orders them.
// `talk` and `notes` are more of the transcript and the summary; `settings` adds to the settings written.
export function writeLibrary(home, projects, { lastProject, settings = {} }) {
  const root = libraryRoot(home);
  for (const [project, recordings] of Object.entries(projects)) {
    mkdirSync(join(root, project), { recursive: true });
    for (const { folder, title, shots = 0, kind = "meeting", talk = "", notes = "" } of recordings) {
      const dir = join(root, project, folder);
      mkdirSync(dir, { recursive: true });
      writeFileSync(
        join(dir, "pipeline.json"),
        JSON.stringify({ version: 1, kind, stage: "done", updatedAt: "2025-03-02T10:30:00" }),
      );
      writeFileSync(join(dir, "transcript.md"), `# Transcript\n\nWe talked about ${title}.\n${talk}`);
      writeFileSync(join(dir, "summary.md"), `# ${title}\n\nThe summary of ${title}.\n${notes}`);
      const listed = [];
      for (let shot = 0; shot < shots; shot++) {
        const file = `shot-${folder.toLowerCase()}-${shot}.png`;
        writeFileSync(join(dir, file), png(8, 6, [40 * shot, 120, 200]));
        listed.push({ file, offsetMs: 1000 * (shot + 1) });
      }
      if (listed.length > 0) writeFileSync(join(dir, "screenshots.json"), JSON.stringify(listed));
    }
  }
  const config = join(home, "config", "app.quorvale.desktop");
  mkdirSync(config, { recursive: true });
  writeFileSync(
    join(config, "settings.json"),
    JSON.stringify({ version: 1, root, lastProject, lastType: "meeting", onboarded: true, ...settings }),
  );
  return root;
}
