#!/usr/bin/env node
// Compiles docs/protocol.schema.json with ajv in strict mode, as a client's
// tools would take it: no unknown keyword or format, no union type, every
// type-specific keyword beside its type, every required member defined in its
// own branch. Then compiles each of the index's named schemas on its own.
//   node strict_check.js SCHEMA
"use strict";
const fs = require("fs");
const Ajv2020 = require("ajv/dist/2020").default;

const path = process.argv[2];
if (!path) {
  console.error("usage: strict_check.js SCHEMA");
  process.exit(2);
}
const schema = JSON.parse(fs.readFileSync(path, "utf8"));
const problems = [];
const ajv = new Ajv2020({
  strict: true,
  strictRequired: true,
  allErrors: true,
  logger: {log() {}, warn: (m) => problems.push(String(m)), error: (m) => problems.push(String(m))},
});
let named = 0;
try {
  ajv.compile(schema);
  // ajv compiles a definition when something refers to it: each one is compiled here.
  for (const name of Object.keys(schema.$defs || {})) {
    try {
      ajv.getSchema(`${schema.$id}#/$defs/${name}`);
    } catch (e) {
      problems.push(`$defs/${name}: ${e.message}`);
    }
  }
  for (const index of ["Methods", "Notifications"]) {
    const entries = schema.$defs?.[index]?.properties;
    if (!entries) {
      problems.push(`no index $defs/${index}`);
      continue;
    }
    for (const [name, entry] of Object.entries(entries)) {
      const refs = entry.$ref ? [entry.$ref] : Object.values(entry.properties).map((p) => p.$ref);
      for (const ref of refs) {
        const def = schema.$defs[ref.replace("#/$defs/", "")];
        if (!def || !def.title) problems.push(`${index}.${name}: ${ref} is no named schema with a title`);
        else if (!ajv.getSchema(schema.$id + ref)) problems.push(`${index}.${name}: ${ref} does not compile`);
        named++;
      }
    }
  }
} catch (e) {
  problems.push(e.message);
}
for (const p of problems) console.log("strict_check: " + p);
if (problems.length) process.exit(1);
console.log(`${path}: compiles in ajv's strict mode, ${named} named schemas`);
