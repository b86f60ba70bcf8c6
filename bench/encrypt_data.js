// Writes rows200k_secret.xlsx beside rows200k.xlsx: the same package
// encrypted as Excel does (agile, AES-256, SHA-512, 100,000 spins) by the npm
// officecrypto-tool package, with the password in password.txt.
// Usage: node encrypt_data.js PEERS_DIR DATA_DIR
const fs = require('fs');
const path = require('path');
const [peers, data] = process.argv.slice(2);
const out = path.join(data, 'rows200k_secret.xlsx');
if (!fs.existsSync(out)) {
  const officeCrypto = require(path.resolve(peers, 'node_modules', 'officecrypto-tool'));
  const input = fs.readFileSync(path.join(data, 'rows200k.xlsx'));
  fs.writeFileSync(out, officeCrypto.encrypt(input, {password: 'secret'}));
}
fs.writeFileSync(path.join(data, 'password.txt'), 'secret\n');
