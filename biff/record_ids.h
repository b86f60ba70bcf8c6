// BIFF record identifiers ([MS-XLS] 2.3), named after their records.
#pragma once

#include <cstdint>

namespace rid {
// Substreams.
constexpr uint16_t BOF2 = 0x0009;
constexpr uint16_t BOF3 = 0x0209;
constexpr uint16_t BOF4 = 0x0409;
constexpr uint16_t BOF = 0x0809;
constexpr uint16_t EOF_ = 0x000A;
constexpr uint16_t FILEPASS = 0x002F;
constexpr uint16_t INDEX = 0x020B;
constexpr uint16_t USERSVIEWBEGIN = 0x01AA;
constexpr uint16_t USERSVIEWEND = 0x01AB;
constexpr uint16_t USERBVIEW = 0x01A9;
constexpr uint16_t DBCELL = 0x00D7;
constexpr uint16_t MSODRAWINGSELECTION = 0x00ED;
constexpr uint16_t EXTSST = 0x00FF;
constexpr uint16_t DIMENSIONS2 = 0x0000;
constexpr uint16_t BOUNDSHEET = 0x0085;
constexpr uint16_t CODEPAGE = 0x0042;
constexpr uint16_t CONTINUE = 0x003C;
constexpr uint16_t FONT = 0x0031;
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
constexpr uint16_t MULRK = 0x00BD;
constexpr uint16_t MULBLANK = 0x00BE;
constexpr uint16_t LABELSST = 0x00FD;
constexpr uint16_t RSTRING = 0x00D6;
constexpr uint16_t ROW = 0x0208;
constexpr uint16_t DIMENSIONS = 0x0200;
constexpr uint16_t SST = 0x00FC;
constexpr uint16_t FORMULA = 0x0006;
constexpr uint16_t FORMULA3 = 0x0206;
constexpr uint16_t FORMULA4 = 0x0406;

// Records whose handlers read their own bodies.
constexpr uint16_t MSODRAWINGGROUP = 0x00EB;
constexpr uint16_t MSODRAWING = 0x00EC;
}  // namespace rid

// Any BOF, whatever its BIFF version: the low byte is 09h.
constexpr bool IsBOF(uint16_t id) { return (id & 0xFF) == 0x09 && id <= 0x0809; }
