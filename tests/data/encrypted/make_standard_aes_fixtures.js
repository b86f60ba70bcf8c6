// Writes standard_aes192_secret.xlsx and standard_aes256_secret.xlsx: plain.xlsx
// under standard encryption (SHA-1 key derivation, 50,000 rounds, AES in ECB
// mode) with 192- and 256-bit keys, password "secret". The writers used for
// the other fixtures write 128-bit keys only; this one is written from the
// format's description with Node's crypto module, and the compound file by
// the npm package cfb (a dependency of officecrypto-tool).
// Usage: node make_standard_aes_fixtures.js NODE_MODULES_DIR
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const CFB = require(path.resolve(process.argv[2], 'cfb'));

const here = __dirname;
const password = 'secret';

function sha1(...parts) {
  const h = crypto.createHash('sha1');
  for (const p of parts) h.update(p);
  return h.digest();
}

function deriveKey(salt, keyBits) {
  let h = sha1(salt, Buffer.from(password, 'utf16le'));
  for (let i = 0; i < 50000; i++) {
    const n = Buffer.alloc(4);
    n.writeUInt32LE(i);
    h = sha1(n, h);
  }
  const final = sha1(h, Buffer.alloc(4));
  const pad = (fill) => {
    const b = Buffer.alloc(64, fill);
    for (let i = 0; i < final.length; i++) b[i] ^= final[i];
    return sha1(b);
  };
  return Buffer.concat([pad(0x36), pad(0x5c)]).subarray(0, keyBits / 8);
}

function ecb(key, data) {
  const c = crypto.createCipheriv('aes-' + key.length * 8 + '-ecb', key, null);
  c.setAutoPadding(false);
  return Buffer.concat([c.update(data), c.final()]);
}

function padToBlock(b) {
  const r = b.length % 16;
  return r ? Buffer.concat([b, Buffer.alloc(16 - r)]) : b;
}

function write(keyBits, algId, out) {
  const plain = fs.readFileSync(path.join(here, 'plain.xlsx'));
  const salt = crypto.randomBytes(16);
  const key = deriveKey(salt, keyBits);
  const verifier = crypto.randomBytes(16);
  const csp = Buffer.from('Microsoft Enhanced RSA and AES Cryptographic Provider\0', 'utf16le');
  const header = Buffer.alloc(32);
  [0x24, 0, algId, 0x8004, keyBits, 0x18, 0, 0].forEach((v, i) => header.writeUInt32LE(v, 4 * i));
  const head = Buffer.alloc(12);
  head.writeUInt16LE(3, 0);  // version 3.2
  head.writeUInt16LE(2, 2);
  head.writeUInt32LE(0x24, 4);
  head.writeUInt32LE(header.length + csp.length, 8);
  const saltSize = Buffer.alloc(4);
  saltSize.writeUInt32LE(16);
  const hashSize = Buffer.alloc(4);
  hashSize.writeUInt32LE(20);
  const info = Buffer.concat([head, header, csp, saltSize, salt, ecb(key, verifier), hashSize,
                              ecb(key, padToBlock(sha1(verifier)))]);
  const size = Buffer.alloc(8);
  size.writeUInt32LE(plain.length);
  const pkg = Buffer.concat([size, ecb(key, padToBlock(plain))]);
  const cfb = CFB.utils.cfb_new();
  CFB.utils.cfb_add(cfb, 'EncryptionInfo', info);
  CFB.utils.cfb_add(cfb, 'EncryptedPackage', pkg);
  CFB.utils.cfb_del(cfb, '\u0001Sh33tJ5');
  fs.writeFileSync(path.join(here, out), Buffer.from(CFB.write(cfb, {type: 'buffer'})));
}

write(192, 0x660f, 'standard_aes192_secret.xlsx');
write(256, 0x6610, 'standard_aes256_secret.xlsx');
