// Checks the JSON payloads the core's tests export (and the hand-written ones beside them)
// against the page's record types, so the two sides cannot drift apart unnoticed.

import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import {
  appSettingsSchema,
  appSnapshotSchema,
  clipboardPulseEventSchema,
  connectionPulseEventSchema,
  groupStateSchema,
  remoteCursorEventSchema,
  videoFrameEventSchema,
} from "../src/types/records.ts";
import { problemsOf, type Schema } from "../src/types/schema.ts";

const fixtureDirectory = fileURLToPath(new URL("../../tests/fixtures/frontend/", import.meta.url));

const schemaByKind: Record<string, Schema<unknown>> = {
  snapshot: appSnapshotSchema,
  settings: appSettingsSchema,
  "group-state": groupStateSchema,
  "clipboard-pulse": clipboardPulseEventSchema,
  "connection-pulse": connectionPulseEventSchema,
  "video-frame": videoFrameEventSchema,
  cursor: remoteCursorEventSchema,
};

function kindOfFixture(fileName: string): string | undefined {
  const stem = fileName.replace(/\.json$/, "").replace(/^hand-/, "");
  return Object.keys(schemaByKind).find((kind) => stem === kind || stem.startsWith(`${kind}-`));
}

const fixtureFiles = existsSync(fixtureDirectory)
  ? readdirSync(fixtureDirectory)
      .filter((name) => name.endsWith(".json"))
      .sort()
  : [];

describe("golden payload fixtures", () => {
  // Without this, a moved fixture folder or a kind nobody exports would pass as zero checks.
  it("has a fixture of every record kind", () => {
    const covered = new Set(fixtureFiles.map(kindOfFixture));
    const missing = Object.keys(schemaByKind).filter((kind) => !covered.has(kind));
    expect(missing, `no fixture in ${fixtureDirectory} for these kinds`).toEqual([]);
  });

  it.each(fixtureFiles)("%s fits its record type", (fileName) => {
    const kind = kindOfFixture(fileName);
    expect(kind, `${fileName} names no known kind (${Object.keys(schemaByKind).join(", ")})`).toBeDefined();
    const value: unknown = JSON.parse(readFileSync(join(fixtureDirectory, fileName), "utf8"));
    expect(problemsOf(schemaByKind[kind!]!, value)).toEqual([]);
  });
});
