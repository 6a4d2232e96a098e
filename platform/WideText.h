// Text between the code's UTF-8 and the system's wide calls, and the 8-bit texts that plug-ins hand
// over in the ANSI code page. Target only; the host shares it.
#pragma once

#include <string>

namespace platform {

// A text that is not UTF-8 is taken in the ANSI code page, as a program's command line comes.
std::wstring WideText(const std::string &text);
std::string Utf8Text(const std::wstring &text);
std::wstring WideFromAnsi(const std::string &text);
std::string Utf8FromAnsi(const std::string &text);

} // namespace platform
