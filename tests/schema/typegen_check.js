#!/usr/bin/env node
// Runs the two TypeScript generators a client's build would use on the schema
// as shipped, from its root and with their default options, and compiles what
// they write with `tsc --strict` together with typegen_use.ts, which reads a
// few generated types (so that a type that decays to `unknown` or `{}` fails).
// Checked besides: json-schema-to-typescript declares every method's params,
// result and error and every notification's params under its title, and no
// numbered copy of a named schema; quicktype runs and declares every method's
// index entry and every notification's params under its title.
//   node typegen_check.js SCHEMA WORKDIR
"use strict";
const fs = require("fs");
const path = require("path");
const {execFileSync} = require("child_process");

const [schemaPath, work] = process.argv.slice(2);
if (!schemaPath || !work) {
  console.error("usage: typegen_check.js SCHEMA WORKDIR");
  process.exit(2);
}
const schema = JSON.parse(fs.readFileSync(schemaPath, "utf8"));
const defs = schema.$defs;
const problems = [];
const bin = (pkg, name) => {
  const dir = path.dirname(require.resolve(`${pkg}/package.json`));
  const b = require(`${pkg}/package.json`).bin;
  return path.join(dir, typeof b === "string" ? b : b[name]);
};
const exported = (text) => new Set([...text.matchAll(/^export (?:type|interface|enum|class) (\w+)/gm)].map((m) => m[1]));
const titleOf = (ref) => defs[ref.replace("#/$defs/", "")].title;
const methodParts = [];
const entries = [];
for (const entry of Object.values(defs.Methods.properties)) {
  entries.push(entry.title);
  for (const part of Object.values(entry.properties)) methodParts.push(titleOf(part.$ref));
}
const notificationParams = Object.values(defs.Notifications.properties).map((p) => titleOf(p.$ref));
// Named schemas, by the name a generator gives a title: a copy of one comes out
// as the name with a number after it.
const named = new Set(Object.values(defs).filter((d) => d.title).map((d) => d.title.replace(/(^|\s)(\w)/g, (_, s, c) => c.toUpperCase())));

function generate(dir, run) {
  fs.rmSync(dir, {recursive: true, force: true});
  fs.mkdirSync(dir, {recursive: true});
  const out = path.join(dir, "protocol.ts");
  if (!run(out)) return null;
  fs.copyFileSync(path.join(__dirname, "typegen_use.ts"), path.join(dir, "use.ts"));
  return fs.readFileSync(out, "utf8");
}
function tsc(dir, what) {
  try {
    execFileSync(process.execPath, [bin("typescript", "tsc"), "--strict", "--noEmit", "--target", "es2020",
      "--module", "commonjs", path.join(dir, "protocol.ts"), path.join(dir, "use.ts")], {encoding: "utf8"});
  } catch (e) {
    problems.push(`${what}: tsc --strict fails:\n${e.stdout}${e.stderr}`);
  }
}
function run(what, cmd, args) {
  try {
    execFileSync(process.execPath, [cmd, ...args], {encoding: "utf8", stdio: ["ignore", "pipe", "pipe"]});
    return true;
  } catch (e) {
    problems.push(`${what} fails: ${e.stdout}${e.stderr}`);
    return false;
  }
}

const j2tDir = path.join(work, "json-schema-to-typescript");
const j2t = generate(j2tDir, (out) => run("json-schema-to-typescript", bin("json-schema-to-typescript", "json2ts"), ["-i", schemaPath, "-o", out]));
const j2tNames = exported(j2t || "");
if (j2t !== null) {
  for (const t of [...methodParts, ...notificationParams])
    if (!j2tNames.has(t)) problems.push(`json-schema-to-typescript: no type ${t}`);
  for (const n of j2tNames) {
    const m = /^(.*\D)\d+$/.exec(n);
    if (m && named.has(m[1])) problems.push(`json-schema-to-typescript: ${n}, a numbered copy of ${m[1]}`);
  }
  tsc(j2tDir, "json-schema-to-typescript");
}

const qtDir = path.join(work, "quicktype");
const qt = generate(qtDir, (out) => run("quicktype", bin("quicktype", "quicktype"), ["-s", "schema", schemaPath, "--lang", "ts", "-o", out]));
const qtNames = exported(qt || "");
if (qt !== null) {
  for (const t of [...entries, ...notificationParams])
    if (!qtNames.has(t)) problems.push(`quicktype: no type ${t}`);
  tsc(qtDir, "quicktype");
}

for (const p of problems) console.log("typegen_check: " + p);
if (problems.length) process.exit(1);
// quicktype merges schemas of one shape under one name (docs/protocol.md says which).
const merged = methodParts.filter((t) => !qtNames.has(t)).length;
console.log(`${schemaPath}: json-schema-to-typescript declares ${j2tNames.size} types, quicktype ${qtNames.size} ` +
  `(${merged} of the methods' ${methodParts.length} titles without a type of their own); ` +
  "both compile with tsc --strict together with typegen_use.ts");
