// Sizes of the window's controls, taken from the font and the monitor's DPI.
// The clerks' layout is given for a 16-pixel line at 96 dpi; every place and
// size is scaled by how much taller the chosen font's line is, and a control
// that shows text grows to what its text measures.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

class TFormMetrics {
 public:
  TFormMetrics() = default;
  ~TFormMetrics();
  TFormMetrics(const TFormMetrics&) = delete;
  TFormMetrics& operator=(const TFormMetrics&) = delete;

  // Makes the fonts for this DPI: Microsoft YaHei UI where installed, else
  // the system's message font, at the message font's size.
  void Update(UINT dpi);

  UINT Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }
  HFONT BoldFont() const { return bold_; }
  const std::wstring& FaceName() const { return face_; }
  // Height of a line of text in the font.
  int LineHeight() const { return lineHeight_; }
  // A length of the clerks' layout (16-pixel line, 96 dpi) at this font and DPI.
  int Scale(int designPixels) const;
  // Pixels at this DPI of a length given at 96 dpi (borders, gaps).
  int Px(int pixelsAt96) const { return MulDiv(pixelsAt96, int(dpi_), 96); }
  // A system metric (GetSystemMetrics) at this DPI.
  int SystemMetric(int index) const;
  // Width of a text in the font, in pixels.
  int TextWidth(const std::wstring& text) const;

 private:
  void Free();

  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  std::wstring face_;
  int lineHeight_ = 16;
  double scale_ = 1.0;
};

// The DPI of the window's monitor (the system's when the system cannot tell).
UINT WindowDpi(HWND hwnd);
