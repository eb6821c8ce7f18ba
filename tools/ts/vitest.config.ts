import { defineConfig } from "vitest/config";

// The build names its generated folder; the tests import the generated modules as "@generated/…".
const generated = process.env.QUORVALE_GENERATED_TS;
if (!generated) {
    throw new Error("QUORVALE_GENERATED_TS must name the build's generated TypeScript (build/generated/ts)");
}

export default defineConfig({
    resolve: { alias: { "@generated": generated } },
    test: { include: ["tests/**/*.test.ts"] },
});
