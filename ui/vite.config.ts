import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The six pages, one per window. The build output becomes the program's embedded asset table, which the
// shell serves under a policy without inline scripts and without "data:" fonts: nothing may be inlined.
const pages = ["index", "settings", "welcome", "popup", "pill", "snip"];

// The typed command interface that tools/gen writes into the build tree.
// The shared modules, each its own file as the pages name them; everything else stays with its page.
const modules: [string, RegExp][] = [
  ["window", /\/src\/api\/(window|invoke|bridge)\.ts$/],
  ["Segmented", /\/src\/controls\/(Select|Segmented|segmented|Toast|toast\.svelte)\.|\/node_modules\/(bits-ui|@floating-ui|svelte-toolbelt|runed|tabbable|focus-trap|style-to-object|inline-style-parser|@internationalized|esm-env)\//],
  ["WindowControls", /\/src\/controls\/(WindowControls|Button)\./],
  ["Icon", /\/src\/controls\/(Icon\.|icons\.ts)/],
  ["ShortcutRecorder", /\/src\/controls\/(ShortcutRecorder\.|accelerator\.ts|settingsShared\.ts)/],
  ["viewmodel", /\/src\/viewmodel\//],
  // The quick-start popup and the recording pill share one module; each entry only mounts its window.
  ["boot", /\/src\/(popup|pill)\/(?!entry\.ts$)/],
  // With the component runtime and whatever else the pages share from packages.
  ["api", /\/src\/api\/[a-z]+\.(ts|css)$|\/src\/shell\/start\.ts$|\/generated\/ts\/[a-z]+\.ts$|\/node_modules\//],
];

const generatedTypes = resolve(
  import.meta.dirname,
  process.env.QUORVALE_GENERATED_TS ?? "../build/generated/ts",
);

// The npm packages whose code, styles or fonts end up in the built pages, as package-lock.json keys, for
// the licence list and the bill of materials (QUORVALE_PAGES_BUNDLED names the file; nothing without it).
const packageKey = /(?:^|\/)(node_modules\/(?:@[^/]+\/)?[^/]+(?:\/node_modules\/(?:@[^/]+\/)?[^/]+)*)/;
function bundledPackages(): Plugin {
  return {
    name: "quorvale-bundled-packages",
    generateBundle(_options, bundle) {
      const listing = process.env.QUORVALE_PAGES_BUNDLED;
      if (!listing) {
        return;
      }
      const keys = new Set<string>();
      for (const output of Object.values(bundle)) {
        const sources = output.type === "chunk" ? output.moduleIds : output.originalFileNames;
        for (const source of sources) {
          const key = packageKey.exec(source.replaceAll("\\", "/"))?.[1];
          if (key) {
            keys.add(key);
          }
        }
      }
      writeFileSync(listing, JSON.stringify([...keys].sort(), null, 2) + "\n");
    },
  };
}

export default defineConfig({
  plugins: [svelte(), bundledPackages()],
  base: "/",
  resolve: { alias: { "@generated": generatedTypes } },
  build: {
    outDir: process.env.QUORVALE_PAGES_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      input: Object.fromEntries(pages.map((page) => [page, resolve(import.meta.dirname, `${page}.html`)])),
      output: {
        codeSplitting: {
          includeDependenciesRecursively: false,
          groups: modules.map(([name, test], index) => ({ name, test, priority: modules.length - index })),
        },
      },
    },
  },
});
