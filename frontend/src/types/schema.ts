// A small description language for the JSON records the core sends. Each record is described
// once; its TypeScript type is derived from the description, and the same description checks
// real JSON (the fixtures that the core's own tests write), so the two cannot drift apart.
//
// The core writes every key and uses null for an absent optional value, while some nested
// records leave an absent key out instead; readers here treat null and a missing key alike.

export interface Schema<T> {
  readonly description: string;
  check(value: unknown, path: string, problems: string[]): void;
  // Carries the described type for `Infer`; never set at run time.
  readonly __type?: T;
}

// Marks a record field that may be missing or null.
export interface OptionalField<T> {
  readonly optional: Schema<T>;
}

export type Infer<S> = S extends Schema<infer T> ? T : S extends OptionalField<infer T> ? T : never;

type Field = Schema<unknown> | OptionalField<unknown>;
type Fields = Record<string, Field>;
type RequiredKeys<F extends Fields> = { [K in keyof F]: F[K] extends OptionalField<unknown> ? never : K }[keyof F];
type OptionalKeys<F extends Fields> = { [K in keyof F]: F[K] extends OptionalField<unknown> ? K : never }[keyof F];
type Flatten<T> = { [K in keyof T]: T[K] } & {};

export type RecordOf<F extends Fields> = Flatten<
  { [K in RequiredKeys<F>]: Infer<F[K]> } & { [K in OptionalKeys<F>]?: Infer<F[K]> | null }
>;

function kindOf(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

function leaf<T>(description: string, accepts: (value: unknown) => boolean): Schema<T> {
  return {
    description,
    check(value, path, problems) {
      if (!accepts(value)) problems.push(`${path}: expected ${description}, found ${JSON.stringify(value) ?? kindOf(value)}`);
    },
  };
}

export const text: Schema<string> = leaf("a string", (value) => typeof value === "string");
export const boolean: Schema<boolean> = leaf("a boolean", (value) => typeof value === "boolean");
// u16/u32/u64 counters and times. u64 values above 2^53 lose precision in JavaScript; the core
// keeps the ones the page reads far below that.
export const unsigned: Schema<number> = leaf(
  "an unsigned integer",
  (value) => typeof value === "number" && Number.isInteger(value) && value >= 0,
);
export const signed: Schema<number> = leaf("an integer", (value) => typeof value === "number" && Number.isInteger(value));
export const float: Schema<number> = leaf("a number", (value) => typeof value === "number" && Number.isFinite(value));

// RFC 3339 in UTC with "Z" and 0, 3, 6 or 9 fractional digits, as the core writes date-times.
const dateTimePattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?Z$/;
export const dateTime: Schema<string> = leaf(
  "an RFC 3339 UTC date-time",
  (value) => typeof value === "string" && dateTimePattern.test(value),
);

export function oneOf<const Values extends readonly string[]>(...values: Values): Schema<Values[number]> {
  return leaf(`one of ${values.map((value) => JSON.stringify(value)).join(", ")}`, (value) =>
    values.includes(value as string),
  );
}

export function optional<T>(schema: Schema<T>): OptionalField<T> {
  return { optional: schema };
}

export function list<T>(item: Schema<T>): Schema<T[]> {
  return {
    description: `a list of ${item.description}`,
    check(value, path, problems) {
      if (!Array.isArray(value)) {
        problems.push(`${path}: expected ${this.description}, found ${kindOf(value)}`);
        return;
      }
      value.forEach((element, index) => item.check(element, `${path}[${index}]`, problems));
    },
  };
}

// An object used as a map from text keys (device ids) to values.
export function dictionary<T>(item: Schema<T>): Schema<Record<string, T>> {
  return {
    description: `an object of ${item.description}`,
    check(value, path, problems) {
      if (kindOf(value) !== "object") {
        problems.push(`${path}: expected ${this.description}, found ${kindOf(value)}`);
        return;
      }
      for (const [key, element] of Object.entries(value as Record<string, unknown>)) {
        item.check(element, `${path}.${key}`, problems);
      }
    },
  };
}

// A record with exactly these keys: a key the description does not know is reported, so a key
// renamed or added on the core's side shows up here instead of being silently ignored.
export function record<F extends Fields>(name: string, fields: F): Schema<RecordOf<F>> {
  return {
    description: name,
    check(value, path, problems) {
      if (kindOf(value) !== "object") {
        problems.push(`${path}: expected ${name}, found ${kindOf(value)}`);
        return;
      }
      const object = value as Record<string, unknown>;
      for (const [key, field] of Object.entries(fields)) {
        const fieldPath = `${path}.${key}`;
        const present = key in object && object[key] !== undefined;
        if ("optional" in field) {
          if (present && object[key] !== null) field.optional.check(object[key], fieldPath, problems);
        } else if (!present) {
          problems.push(`${fieldPath}: missing (${name})`);
        } else {
          field.check(object[key], fieldPath, problems);
        }
      }
      for (const key of Object.keys(object)) {
        if (!(key in fields)) problems.push(`${path}.${key}: not a key of ${name}`);
      }
    },
  };
}

// Every problem of `value` against `schema`; empty when it fits.
export function problemsOf<T>(schema: Schema<T>, value: unknown, root = "$"): string[] {
  const problems: string[] = [];
  schema.check(value, root, problems);
  return problems;
}
