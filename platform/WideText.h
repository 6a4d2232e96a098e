// Text between the code's UTF-8 and the system's wide calls. Target only.
#pragma once

#include <string>

namespace platform {

// A text that is not UTF-8 is taken in the ANSI code page, as a program's command line comes.
std::wstring WideText(const std::string &text);
std::string Utf8Text(const std::wstring &text);

} // namespace platform
