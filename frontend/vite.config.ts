import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The program embeds exactly three files (index.html, one script, one style sheet) and serves
// them from its own asset protocol, so the build must never split code or styles, must not
// inline a module-preload polyfill (the content security policy forbids inline scripts) and
// uses fixed file names: the embedded files are rebuilt together, so hashes buy nothing.
export default defineConfig({
  plugins: [react()],
  base: "./",
  clearScreen: false,
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index.js",
        assetFileNames: "assets/index[extname]",
      },
    },
  },
});
