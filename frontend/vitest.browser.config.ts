import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium. One file at a time: each launches its own browser, and
// two cores do not run several well.
export default defineConfig({
  test: {
    include: ["test/browser/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 20_000,
    hookTimeout: 30_000,
  },
});
