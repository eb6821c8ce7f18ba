import { readdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The six pages, one per window. The build output becomes the program's embedded asset table, which the
// shell serves under a policy without inline scripts and without "data:" fonts: nothing may be inlined.
const pages = ["index", "settings", "welcome", "popup", "pill", "snip"];

// The shared modules, each its own file as the pages name them: a module is a folder of src/ (each folder
// under controls/ a module named after it, so a new control needs no edit here), and everything else stays
// with its page. The popup and the pill share the module "boot"; their entry modules only mount their window.
const controls = readdirSync(resolve(import.meta.dirname, "src/controls"), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const folders: Record<string, string> = {
  window: "window",
  ...Object.fromEntries(controls.map((name) => [`controls/${name}`, name])),
  viewmodel: "viewmodel",
  popup: "boot",
  pill: "boot",
  api: "api",
};
// The packages the select and its popover are built on go with the Segmented module; the component runtime
// and whatever else the pages share from packages, and the generated command layer, go with api.
const selectPackages =
  /\/node_modules\/(bits-ui|@floating-ui|svelte-toolbelt|runed|tabbable|focus-trap|style-to-object|inline-style-parser|@internationalized|esm-env)\//;
const apiSources = /\/node_modules\/|\/generated\/ts\//;

function sharedModule(id: string): string | null {
  if (selectPackages.test(id)) return "Segmented";
  if (apiSources.test(id)) return "api";
  const match = /\/ui\/src\/(.+)\/[^/]+$/.exec(id);
  if (match === null || id.endsWith("/entry.ts")) return null;
  return folders[match[1]!] ?? null;
}

const moduleNames = [...new Set(Object.values(folders))];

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
          groups: moduleNames.map((name) => ({ name, test: (id: string) => sharedModule(id) === name })),
        },
      },
    },
  },
});
