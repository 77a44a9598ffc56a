// Dumps an Access database as npm's mdb-reader reads it, as one JSON document:
//   node mdb_dump.mjs FILE [TABLE]
// {"tables": [...], "systemTables": [...], "table": {"name", "rowCount",
//  "columns": [{"name", "type", "size"}], "rows": [[cell, ...], ...]}}
// Binary cells become {"base64": ...}, dates {"date": ISO string}, and a
// negative zero {"number": "-0"} (JSON has no sign on zero); the table part
// is left out without TABLE.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [file, tableName] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file));

function cell(value) {
  if (Buffer.isBuffer(value)) return { base64: value.toString("base64") };
  if (value instanceof Date) return { date: value.toISOString() };
  if (Object.is(value, -0)) return { number: "-0" };
  return value;
}

const out = {
  tables: reader.getTableNames(),
  systemTables: reader.getTableNames({ normalTables: false, systemTables: true }),
};
if (tableName !== undefined) {
  const table = reader.getTable(tableName);
  const columns = table.getColumns();
  out.table = {
    name: table.name,
    rowCount: table.rowCount,
    columns: columns.map((c) => ({ name: c.name, type: c.type, size: c.size })),
    rows: table.getData().map((row) => columns.map((c) => cell(row[c.name]))),
  };
}
process.stdout.write(JSON.stringify(out));
