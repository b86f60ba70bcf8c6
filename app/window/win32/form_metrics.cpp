#include "app/window/win32/form_metrics.h"

#include <algorithm>
#include <cmath>

namespace {

// The design line: the clerks' layout was drawn for a 16-pixel font.
constexpr int kDesignLine = 16;

// Functions of newer systems, looked up at run time so that the program
// still starts where they are missing.
template <typename F>
F UserFunction(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

bool FontInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
        *reinterpret_cast<bool*>(p) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto forWindow = UserFunction<TGetDpiForWindow>("GetDpiForWindow");
  if (hwnd && forWindow) {
    const UINT dpi = forWindow(hwnd);
    if (dpi) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? UINT(dpi) : 96;
}

TFormMetrics::~TFormMetrics() { Free(); }

void TFormMetrics::Free() {
  if (font_) DeleteObject(font_);
  if (bold_) DeleteObject(bold_);
  font_ = bold_ = nullptr;
}

void TFormMetrics::Update(UINT dpi) {
  Free();
  dpi_ = dpi ? dpi : 96;
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  using TForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const auto forDpi = UserFunction<TForDpi>("SystemParametersInfoForDpi");
  if (!forDpi || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi_)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    // Given for the system's DPI: bring it to this monitor's.
    ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, int(dpi_), int(WindowDpi(nullptr)));
  }
  LOGFONTW lf = ncm.lfMessageFont;
  // The message font of some systems is given smaller than 9 points.
  const int least = -MulDiv(9, int(dpi_), 72);
  if (lf.lfHeight > least) lf.lfHeight = least;
  HDC dc = GetDC(nullptr);
  if (FontInstalled(dc, L"Microsoft YaHei UI")) {
    wcscpy(lf.lfFaceName, L"Microsoft YaHei UI");
    lf.lfCharSet = DEFAULT_CHARSET;
  }
  lf.lfQuality = CLEARTYPE_QUALITY;
  font_ = CreateFontIndirectW(&lf);
  LOGFONTW bold = lf;
  bold.lfWeight = FW_BOLD;
  bold_ = CreateFontIndirectW(&bold);
  face_ = lf.lfFaceName;

  HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  lineHeight_ = std::max<int>(1, tm.tmHeight);
  // Never smaller than the DPI alone asks: a short font keeps the layout's room.
  scale_ = std::max(double(lineHeight_) / kDesignLine, dpi_ / 96.0);
}

int TFormMetrics::SystemMetric(int index) const {
  using TForDpi = int(WINAPI*)(int, UINT);
  static const auto forDpi = UserFunction<TForDpi>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi_);
  return MulDiv(GetSystemMetrics(index), int(dpi_), int(WindowDpi(nullptr)));
}

int TFormMetrics::Scale(int designPixels) const { return int(std::lround(designPixels * scale_)); }

int TFormMetrics::TextWidth(const std::wstring& text) const {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}
