#!/usr/bin/python3
"""Writes the benchmark workbooks into bench/data/ (only those missing).

Each sheet has a title row, then N rows of: a 2-3 character Chinese name
(text), an 18-character resident ID number with a valid GB 11643 check
character (text) and an 11-digit mobile number (numbers on even rows, text on
odd rows). One row in a hundred carries a wrong check character so that a
check lists some rows. The sequence is a fixed xorshift generator, so the
files are the same on every machine.

.xlsx files are written by xlsxwriter in its default mode (strings go to the
shared-string table, as Excel writes them), the *_inline.xlsx files in its
constant-memory mode (inline strings, no shared-string part, as large exports
are written); .xls files (BIFF8) by xlwt.

Run with the Debian interpreter: /usr/bin/python3 bench/make_data.py [DIR]
"""
import os
import sys

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华玉萍红娥玲芬燕彬鹏辉建国海峰志文斌宇浩凯健俊帆帅旭宁龙林欣怡佳琪梦瑶雪晨子涵一诺梓轩雨"
AREAS = [110101, 110105, 120101, 130102, 310101, 320102, 330102, 340102,
         350102, 360102, 370102, 410102, 420102, 430102, 440103, 440304,
         450102, 500101, 510104, 520102, 530102, 610102, 620102, 650102]
WEIGHTS = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
CHECK = "10X98765432"
MOBILE_PREFIXES = [130, 131, 132, 133, 135, 136, 137, 138, 139, 150, 151, 152,
                   155, 157, 158, 159, 170, 176, 177, 180, 181, 185, 186, 187,
                   188, 189, 199]
TITLE = ["姓名", "身份证号", "手机号码"]


class Rng:
    """xorshift64*: small, fast enough, and identical everywhere."""

    def __init__(self, start):
        self.s = start & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        x = self.s
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.s = x
        return ((x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF) >> 32

    def below(self, n):
        return self.next() % n


def rows(n, start=20261213):
    """Yields n data rows (name, id, mobile); mobile is int or str."""
    r = Rng(start)
    for i in range(n):
        name = SURNAMES[r.below(len(SURNAMES))]
        for _ in range(1 + r.below(2)):
            name += GIVEN[r.below(len(GIVEN))]
        year = 1950 + r.below(56)
        month = 1 + r.below(12)
        day = 1 + r.below(28)
        body = "%06d%04d%02d%02d%03d" % (AREAS[r.below(len(AREAS))], year,
                                         month, day, r.below(1000))
        check = CHECK[sum(int(c) * w for c, w in zip(body, WEIGHTS)) % 11]
        if i % 100 == 99:  # a wrong check character now and then
            check = CHECK[(CHECK.index(check) + 1) % 11]
        ident = body + check
        mobile = MOBILE_PREFIXES[r.below(len(MOBILE_PREFIXES))] * 10**8 + r.below(10**8)
        yield name, ident, (mobile if i % 2 == 0 else str(mobile))


def write_xlsx(path, n, inline=False):
    import xlsxwriter
    # Default mode: shared strings, as Excel; constant-memory mode: inline strings.
    wb = xlsxwriter.Workbook(path, {"constant_memory": True} if inline else {})
    ws = wb.add_worksheet("Sheet1")
    ws.write_row(0, 0, TITLE)
    for i, (name, ident, mobile) in enumerate(rows(n), start=1):
        ws.write_string(i, 0, name)
        ws.write_string(i, 1, ident)
        if isinstance(mobile, int):
            ws.write_number(i, 2, mobile)
        else:
            ws.write_string(i, 2, mobile)
    wb.close()


def write_xlsx_inline(path, n):
    write_xlsx(path, n, inline=True)


def write_xls(path, n):
    import xlwt
    if n > 65535:
        raise SystemExit("BIFF8 holds at most 65536 rows")
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, t in enumerate(TITLE):
        ws.write(0, c, t)
    for i, (name, ident, mobile) in enumerate(rows(n), start=1):
        ws.write(i, 0, name)
        ws.write(i, 1, ident)
        ws.write(i, 2, float(mobile) if isinstance(mobile, int) else mobile)
    wb.save(path)


FILES = [
    ("rows10.xlsx", write_xlsx, 10),
    ("rows10.xls", write_xls, 10),
    ("rows65k.xls", write_xls, 65000),
    ("rows200k.xlsx", write_xlsx, 200000),
    ("rows1m.xlsx", write_xlsx, 1000000),
    ("rows200k_inline.xlsx", write_xlsx_inline, 200000),
    ("rows1m_inline.xlsx", write_xlsx_inline, 1000000),
]

CONFIG = """[Settings]
IdCardNumber=1
MobileNumber=2
UserNameNumber=0
MaxRow=-1
AreaCode=000
SerialNum=1
isAnsi=1
"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    os.makedirs(out, exist_ok=True)
    cfg = os.path.join(out, "Config.ini")
    if not os.path.exists(cfg):
        with open(cfg, "w", encoding="ascii") as f:
            f.write(CONFIG)
    for name, writer, n in FILES:
        path = os.path.join(out, name)
        if os.path.exists(path):
            continue
        print("writing %s (%d rows)" % (path, n), flush=True)
        tmp = path + ".tmp" + os.path.splitext(name)[1]
        writer(tmp, n)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
