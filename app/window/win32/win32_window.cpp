#include "app/window/win32/win32_window.h"

// windows.h first, by way of the window's header.
#include "app/window/win32/main_window.h"

#include <commctrl.h>
#include <objbase.h>

#include "app/settings.h"
#include "platform/windows_text.h"

namespace {

// The manifest asks for per-monitor awareness (version 2); a system that
// reads no such manifest entry is asked here, where it has the function.
void BeDpiAware() {
  using TSetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  auto set = reinterpret_cast<TSetContext>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set && set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  SetProcessDPIAware();
}

}  // namespace

int RunWin32Window(const std::vector<std::string>& filesUtf8) {
  // One window: a second "Open with" adds its workbooks to the open window
  // instead of opening another on top of it.
  if (HandFilesToRunningWindow(filesUtf8)) return 0;
  BeDpiAware();
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES |
                                                     ICC_BAR_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  int status = 0;
  {
    TWin32MainForm form(ConfigFilePath());
    if (!form.Create(SW_SHOWNORMAL)) {
      status = 2;
    } else {
      form.OpenFiles(filesUtf8);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (form.PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      status = int(msg.wParam);
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
