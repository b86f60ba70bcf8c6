// Peer: reads every cell of sheet 0 with the npm xlsx package.
const path = require("path");
const XLSX = require(path.join(process.env.PEERS_DIR, "node_modules", "xlsx"));

const wb = XLSX.readFile(process.argv[2]);
const ws = wb.Sheets[wb.SheetNames[0]];
const range = XLSX.utils.decode_range(ws["!ref"] || "A1");
let cells = 0, text = 0;
for (let r = range.s.r; r <= range.e.r; ++r) {
  for (let c = range.s.c; c <= range.e.c; ++c) {
    const cell = ws[XLSX.utils.encode_cell({ r, c })];
    if (!cell) continue;
    ++cells;
    if (typeof cell.v === "string") text += cell.v.length;
  }
}
console.log(`cells ${cells} text ${text}`);
