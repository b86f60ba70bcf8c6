// Copying to the Windows clipboard: plain text (CF_UNICODETEXT) and the
// "HTML Format" flavour that spreadsheets read, which is UTF-8 HTML behind a
// header giving the byte offsets of the document and of the copied fragment.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// The "HTML Format" bytes for an HTML text (UTF-8). The fragment is the body's
// content when html has a body, else all of html, which is then put into
// a document.
std::string ClipboardHtml(const std::string& html);

// Puts both flavours on the clipboard, replacing what it held. False when
// the clipboard could not be opened.
bool CopyToClipboard(HWND owner, const std::wstring& plain, const std::string& html);
