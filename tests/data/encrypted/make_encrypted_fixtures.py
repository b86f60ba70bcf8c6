#!/usr/bin/python3
"""Writes the encrypted .xlsx fixtures of this folder with independent
writers, all holding the same small personnel grid (plain.xlsx, written by
python3-openpyxl):

  libreoffice_secret.xlsx     LibreOffice Calc (headless, through python3-uno)
                              saving plain.xlsx with standard encryption and
                              the password "secret"
  officecrypto_agile_secret.xlsx     npm officecrypto-tool, agile, "secret"
  officecrypto_standard_secret.xlsx  npm officecrypto-tool, standard, "secret"
  officecrypto_agile_other.xlsx      npm officecrypto-tool, agile, "other"

Needs libreoffice-calc-nogui, python3-uno, node and npm (only for making the
fixtures). Run with /usr/bin/python3 from the repository root.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [
    ("姓名", "身份证号码", "手机号码"),
    ("张三", "123456199001011233", "13800000000"),
    ("李四", "123456199001011234", "13900000000"),  # wrong check character
]


def write_plain(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    for row in ROWS:
        ws.append(row)
    wb.save(path)


def libreoffice_encrypt(src, dst, password, tmp):
    import uno
    from com.sun.star.beans import NamedValue, PropertyValue

    def prop(name, value):
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p

    pipe = "pc_fixtures_%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
                               "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                               "--accept=pipe,name=%s;urp;" % pipe])
    try:
        resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", uno.getComponentContext())
        for _ in range(600):
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        else:
            raise RuntimeError("LibreOffice did not start")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0, (prop("Hidden", True),))
        # The OOXML export encrypts when the encryption data holds "OOXPassword";
        # this version writes standard encryption only.
        def named(name, value):
            v = NamedValue()
            v.Name, v.Value = name, value
            return v
        encryption = prop("EncryptionData", uno.Any("[]com.sun.star.beans.NamedValue",
                                                     (named("OOXPassword", password), named("CryptoType", "Standard"))))
        uno.invoke(doc, "storeToURL", (uno.systemPathToFileUrl(dst),
                                       (prop("FilterName", "Calc MS Excel 2007 XML"), encryption)))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()


def officecrypto_encrypt(src, jobs, tmp):
    npm_dir = os.path.join(tmp, "npm")
    os.makedirs(npm_dir)
    subprocess.run(["npm", "install", "--silent", "--prefix", npm_dir, "officecrypto-tool@0.0.19"], check=True)
    script = (
        "const oc = require(process.argv[1]); const fs = require('fs');"
        "const input = fs.readFileSync(process.argv[2]);"
        "for (const job of JSON.parse(process.argv[3])) {"
        "  const opts = {password: job.password}; if (job.type) opts.type = job.type;"
        "  fs.writeFileSync(job.out, oc.encrypt(input, opts)); }")
    import json
    subprocess.run(["node", "-e", script, os.path.join(npm_dir, "node_modules", "officecrypto-tool"), src,
                    json.dumps(jobs)], check=True)


def main():
    tmp = tempfile.mkdtemp(prefix="pc_encrypted_")
    try:
        plain = os.path.join(HERE, "plain.xlsx")
        write_plain(plain)
        officecrypto_encrypt(plain, [
            {"out": os.path.join(HERE, "officecrypto_agile_secret.xlsx"), "password": "secret"},
            {"out": os.path.join(HERE, "officecrypto_standard_secret.xlsx"), "password": "secret",
             "type": "standard"},
            {"out": os.path.join(HERE, "officecrypto_agile_other.xlsx"), "password": "other"},
        ], tmp)
        libreoffice_encrypt(plain, os.path.join(HERE, "libreoffice_secret.xlsx"), "secret", tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
