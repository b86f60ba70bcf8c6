// UTF-8, as the program speaks it everywhere, and the UTF-16 of the Windows
// API's wide functions (file names, environment, messages). Windows only.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view w);

}  // namespace platform
