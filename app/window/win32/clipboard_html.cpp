/*
 * Builds the HTML clipboard flavour and puts texts on the clipboard. ClipboardHtml marks the
 * fragment inside a document, then sets a header in front whose offsets count from the header's
 * own first byte. CopyToClipboard opens and empties the clipboard, and PutGlobal hands over one
 * memory block per flavour before it is closed.
 */
#include "app/window/win32/clipboard_html.h"

#include <cstdio>
#include <cstring>

namespace {

// The header with room for ten-digit offsets, filled in once they are known.
std::string Header(size_t startHtml, size_t endHtml, size_t startFragment, size_t endFragment) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                startHtml, endHtml, startFragment, endFragment);
  return text;
}

// The system owns the block once SetClipboardData takes it, so it is freed here only when that
// call fails.
bool PutGlobal(UINT format, const void* data, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  void* p = GlobalLock(memory);
  std::memcpy(p, data, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

}  // namespace

std::string ClipboardHtml(const std::string& html) {
  static const char kStart[] = "<!--StartFragment-->", kEnd[] = "<!--EndFragment-->";
  std::string doc;
  const size_t body = html.find("<body");
  const size_t bodyOpenEnd = body == std::string::npos ? std::string::npos : html.find('>', body);
  const size_t bodyClose = html.rfind("</body>");
  if (bodyOpenEnd != std::string::npos && bodyClose != std::string::npos && bodyClose > bodyOpenEnd) {
    doc = html.substr(0, bodyOpenEnd + 1) + kStart + html.substr(bodyOpenEnd + 1, bodyClose - bodyOpenEnd - 1) + kEnd +
          html.substr(bodyClose);
  } else {
    doc = "<html><head><meta charset=\"utf-8\"></head><body>" + std::string(kStart) + html + kEnd + "</body></html>";
  }
  // The padded numbers keep the header at 105 bytes, so one filled with zeros measures the final
  // one.
  const size_t headerSize = Header(0, 0, 0, 0).size();
  // An 8-byte text without a body: 105 header + 47 opening tags + 20 marker puts the start at 172
  // and the end at 180.
  const size_t startFragment = headerSize + doc.find(kStart) + sizeof kStart - 1;
  const size_t endFragment = headerSize + doc.find(kEnd);
  return Header(headerSize, headerSize + doc.size(), startFragment, endFragment) + doc;
}

bool CopyToClipboard(HWND owner, const std::wstring& plain, const std::string& html) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool ok = PutGlobal(CF_UNICODETEXT, plain.c_str(), (plain.size() + 1) * sizeof(wchar_t));
  if (!html.empty()) {
    static const UINT htmlFormat = RegisterClipboardFormatW(L"HTML Format");
    const std::string bytes = ClipboardHtml(html);
    // PutGlobal stands before ok so that the HTML is still offered when the plain text failed.
    ok = PutGlobal(htmlFormat, bytes.c_str(), bytes.size() + 1) && ok;
  }
  CloseClipboard();
  return ok;
}
