import { resolve } from "node:path";
import { defineConfig } from "vite";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The six pages, one per window. The build output becomes the program's embedded asset table, which the
// shell serves under a policy without inline scripts and without "data:" fonts: nothing may be inlined.
const pages = ["index", "settings", "welcome", "popup", "pill", "snip"];

// The typed command interface that tools/gen writes into the build tree.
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
    },
  },
});
