import { resolve } from "node:path";
import { defineConfig } from "vite";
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

export default defineConfig({
  plugins: [svelte()],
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
