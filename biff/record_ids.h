// BIFF record identifiers ([MS-XLS] 2.3), named after their records.
#pragma once

#include <cstdint>

namespace rid {
// Substreams.
constexpr uint16_t BOF2 = 0x0009;
// The BOF ids share the low byte 09h and differ in the high byte, which is what IsBOF tests; its
// upper limit is the BOF value 0x0809.
constexpr uint16_t BOF3 = 0x0209;
constexpr uint16_t BOF4 = 0x0409;
constexpr uint16_t BOF = 0x0809;
// The underscore keeps the name clear of the EOF macro of the C standard library, which would
// otherwise replace it.
constexpr uint16_t EOF_ = 0x000A;
// Its body, from the encryption type on, is what TRC4Decryptor::Create parses.
constexpr uint16_t FILEPASS = 0x002F;
constexpr uint16_t INDEX = 0x020B;
// Records between this one and USERSVIEWEND describe a custom view but carry ordinary ids such as
// SELECTION or HEADER, so the id alone does not tell whose setting it is.
constexpr uint16_t USERSVIEWBEGIN = 0x01AA;
constexpr uint16_t USERSVIEWEND = 0x01AB;
constexpr uint16_t USERBVIEW = 0x01A9;
constexpr uint16_t DBCELL = 0x00D7;
constexpr uint16_t MSODRAWINGSELECTION = 0x00ED;
constexpr uint16_t EXTSST = 0x00FF;
// Zero is a real record id here, so it cannot serve as a mark for "no record".
constexpr uint16_t DIMENSIONS2 = 0x0000;
constexpr uint16_t BOUNDSHEET = 0x0085;
constexpr uint16_t CODEPAGE = 0x0042;
// Carries on the body of the record before it, so its meaning depends on that record; the SST
// reader consumes the ones that follow an SST itself.
constexpr uint16_t CONTINUE = 0x003C;
constexpr uint16_t FONT = 0x0031;
// The digit does not mean an older or smaller id: BIFF8 files use 0x0031 for fonts, the value of
// FONT.
constexpr uint16_t FONT2 = 0x0231;
constexpr uint16_t FORMAT = 0x041E;
constexpr uint16_t XF = 0x00E0;
constexpr uint16_t XF3 = 0x0243;
constexpr uint16_t XF4 = 0x0443;
constexpr uint16_t PALETTE = 0x0092;
constexpr uint16_t STYLE = 0x0293;

// Cells.
constexpr uint16_t INTEGER2 = 0x0002;
constexpr uint16_t NUMBER2 = 0x0003;
constexpr uint16_t LABEL2 = 0x0004;
constexpr uint16_t BLANK2 = 0x0001;
constexpr uint16_t BOOLERR2 = 0x0005;
constexpr uint16_t BLANK = 0x0201;
constexpr uint16_t NUMBER = 0x0203;
constexpr uint16_t LABEL = 0x0204;
constexpr uint16_t BOOLERR = 0x0205;
constexpr uint16_t RK2 = 0x007E;
constexpr uint16_t RK = 0x027E;
// Holds RK values for a run of neighbouring columns in one row, so one record yields several
// cells.
constexpr uint16_t MULRK = 0x00BD;
constexpr uint16_t MULBLANK = 0x00BE;
// The cell stores an index into the SST strings, not text, so the order of that table must be
// kept.
constexpr uint16_t LABELSST = 0x00FD;
constexpr uint16_t RSTRING = 0x00D6;
constexpr uint16_t ROW = 0x0208;
constexpr uint16_t DIMENSIONS = 0x0200;
constexpr uint16_t SST = 0x00FC;
// BIFF8 uses this short form, not one of the two below.
constexpr uint16_t FORMULA = 0x0006;
constexpr uint16_t FORMULA3 = 0x0206;
constexpr uint16_t FORMULA4 = 0x0406;

// Records whose handlers read their own bodies.
constexpr uint16_t MSODRAWINGGROUP = 0x00EB;
constexpr uint16_t MSODRAWING = 0x00EC;

// Formula cells and their companion records.
constexpr uint16_t STRING = 0x0207;
constexpr uint16_t STRING2 = 0x0007;
constexpr uint16_t SHRFMLA = 0x04BC;
constexpr uint16_t SHRFMLA5 = 0x00BC;
constexpr uint16_t ARRAY = 0x0221;
constexpr uint16_t TABLE = 0x0236;
constexpr uint16_t TABLE2 = 0x0036;

// Defined names and external references.
constexpr uint16_t NAME2 = 0x0018;
constexpr uint16_t NAME = 0x0218;
// Must come before its EXTERNNAME and XCT records: their handlers attach what they read to the
// last SUPBOOK added.
constexpr uint16_t SUPBOOK = 0x01AE;
constexpr uint16_t EXTERNNAME2 = 0x0023;
constexpr uint16_t EXTERNNAME = 0x0223;
constexpr uint16_t EXTERNSHEET = 0x0017;
constexpr uint16_t XCT = 0x0059;
// RecXCT reads these itself, as many as the XCT announces, and raises an error if another id turns
// up before the count is reached.
constexpr uint16_t CRN = 0x005A;

// Workbook and sheet settings.
constexpr uint16_t CALCCOUNT = 0x000C, CALCMODE = 0x000D, PRECISION = 0x000E, REFMODE = 0x000F, DELTA = 0x0010,
                   ITERATION = 0x0011, PROTECT = 0x0012, PASSWORD = 0x0013, HEADER = 0x0014, FOOTER = 0x0015,
                   VERTICALPAGEBREAKS = 0x001A, HORIZONTALPAGEBREAKS = 0x001B, SELECTION = 0x001D,
                   WINDOWPROTECT = 0x0019, DATEMODE = 0x0022, LEFTMARGIN = 0x0026, RIGHTMARGIN = 0x0027,
                   TOPMARGIN = 0x0028, BOTTOMMARGIN = 0x0029, PRINTHEADERS = 0x002A, PRINTGRIDLINES = 0x002B,
                   WINDOW1 = 0x003D, BACKUP = 0x0040, PANE = 0x0041, DEFCOLWIDTH = 0x0055, FILESHARING = 0x005B,
                   WRITEACCESS = 0x005C, SAVERECALC = 0x005F, COLINFO = 0x007D, GUTS = 0x0080, WSBOOL = 0x0081,
                   GRIDSET = 0x0082, HCENTER = 0x0083, VCENTER = 0x0084, COUNTRY = 0x008C, HIDEOBJ = 0x008D,
                   OBJPROTECT = 0x0063, FNGROUPCOUNT = 0x009C, SETUP = 0x00A1, BOOKBOOL = 0x00DA,
                   SCENPROTECT = 0x00DD, MERGEDCELLS = 0x00E5, DSF = 0x0161,
                   PROT4REV = 0x01AF, REFRESHALL = 0x01B7, RECALCID = 0x01C1, DEFAULTROWHEIGHT = 0x0225,
                   WINDOW2 = 0x023E, SHEETEXT = 0x0862, FEATHEADR = 0x0867;
// Excel 2007 records in BIFF8 files.
constexpr uint16_t BOOKEXT = 0x0863, XFCRC = 0x087C, XFEXT = 0x087D, COMPAT12 = 0x088C, TABLESTYLES = 0x088E,
                   STYLEEXT = 0x0892, THEME = 0x0896, MTRSETTINGS = 0x089A, COMPRESSPICTURES = 0x089B,
                   FORCEFULLCALCULATION = 0x08A3;
// Notes, drawings, conditional formats, validations, hyperlinks and
// autofilters: objects this reader does not load.
constexpr uint16_t NOTE = 0x001C, FILTERMODE = 0x009B, AUTOFILTERINFO = 0x009D, CONDFMT = 0x01B0, CF = 0x01B1,
                   DVAL = 0x01B2, DV = 0x01BE, HLINK = 0x01B8, OBJ = 0x005D, TXO = 0x01B6;
}  // namespace rid

// Any BOF, whatever its BIFF version: the low byte is 09h.
constexpr bool IsBOF(uint16_t id) { return (id & 0xFF) == 0x09 && id <= 0x0809; }
