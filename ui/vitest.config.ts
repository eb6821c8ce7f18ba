import { availableParallelism } from "node:os";
import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

// Limits scale with QUORVALE_TEST_TIME_FACTOR, as the browser tests' do; the default holds on a loaded
// two-core machine.
const requested = Number(process.env.QUORVALE_TEST_TIME_FACTOR ?? "4");
const factor = Number.isFinite(requested) && requested > 0 ? requested : 4;
// vitest gives a starting worker a fixed minute; fewer workers start sooner on a busy machine. ctest runs
// other tests beside this one, so at most half the cores go to it.
const workers = Math.max(1, Math.floor(availableParallelism() / 2));

// Components mount in jsdom with Svelte's browser build.
export default mergeConfig(
  viteConfig,
  defineConfig({
    resolve: { conditions: ["browser"] },
    test: {
      include: ["tests/**/*.test.ts"],
      environment: "jsdom",
      testTimeout: 5000 * factor,
      hookTimeout: 10000 * factor,
      teardownTimeout: 10000 * factor,
      maxWorkers: workers,
    },
  }),
);
