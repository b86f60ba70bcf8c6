// The prompt for the password of an encrypted workbook: a modal dialog made
// from a template in memory, its controls sized from the window's font.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "workbook/types.h"

class TFormMetrics;

// Asks for the password of the file at path (wrong: the previous answer did
// not open it). Nothing when the clerk cancels or leaves the box empty.
// onShown, when given, is called with the dialog once it is up (tests type
// into it and press its buttons from there).
std::optional<WideString> AskPassword(HWND owner, const TFormMetrics& metrics, const std::string& path, bool wrong,
                                      const std::function<void(HWND dialog)>& onShown = {});

// The dialog's controls, for whoever drives it.
enum : int { kPasswordEdit = 1001, kPasswordMessage = 1002, kPasswordWrongNote = 1003 };
