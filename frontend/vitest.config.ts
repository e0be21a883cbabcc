import { defineConfig } from "vitest/config";

// Pure logic and the fixture check; no browser.
export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "test/*.test.ts"],
    environment: "node",
  },
});
