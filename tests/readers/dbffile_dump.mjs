// Dumps dBASE tables as npm's dbffile reads them, one JSON document per table
// and line:   node dbffile_dump.mjs JOBS.json
// JOBS.json: [{"path", "encoding"}]; each output line is {"path", "fields":
// [{"name", "type", "size"}], "records": [{"deleted", "cells": [...]}]} or
// {"path", "error"}. Deleted records are included, in file order. Cells:
// null, strings, booleans, {"number": text} (NaN and Infinity as text),
// {"date": ISO text or "Invalid"}, and {"skipped": true} for a type dbffile
// passes over in its loose mode.
import { readFileSync } from "node:fs";
import { DBFFile, DELETED } from "dbffile";

function cell(value) {
  if (value === undefined) return { skipped: true };
  if (typeof value === "number") return { number: String(value) };
  if (value instanceof Date) return { date: isNaN(value.getTime()) ? "Invalid" : value.toISOString() };
  return value;
}

const jobs = JSON.parse(readFileSync(process.argv[2], "utf8"));
for (const job of jobs) {
  let out;
  try {
    const dbf = await DBFFile.open(job.path, { readMode: "loose", encoding: job.encoding, includeDeletedRecords: true });
    const records = await dbf.readRecords(dbf.recordCount > 0 ? dbf.recordCount : 1);
    out = {
      path: job.path,
      recordCount: dbf.recordCount,
      fields: dbf.fields.map((f) => ({ name: f.name, type: f.type, size: f.size })),
      records: records.map((r) => ({ deleted: r[DELETED] === true, cells: dbf.fields.map((f) => cell(r[f.name])) })),
    };
  } catch (e) {
    out = { path: job.path, error: String(e && e.message ? e.message : e) };
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}
