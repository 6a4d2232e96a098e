/*
 * Converts between 8-bit text and UTF-16, calling the system twice: once to measure, once to fill
 * a string of that length. Utf8FromAnsi goes by way of UTF-16.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace platform {

namespace {

// The text read in `page`; empty where `flags` make the system refuse it.
std::wstring WideInPage(UINT page, DWORD flags, const std::string &text)
{
    // The explicit size keeps embedded null characters and adds no terminator to the result.
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(page, flags, text.data(), size, wide.data(), length);
    return wide;
}

} // namespace

std::wstring WideText(const std::string &text)
{
    const std::wstring wide = WideInPage(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    // An empty result for a text with bytes means the strict UTF-8 pass failed: a lone byte E9,
    // for example, is then read in the ANSI code page.
    return wide.empty() && !text.empty() ? WideFromAnsi(text) : wide;
}

std::wstring WideFromAnsi(const std::string &text) { return WideInPage(CP_ACP, 0, text); }

std::string Utf8Text(const std::wstring &text)
{
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string Utf8FromAnsi(const std::string &text) { return Utf8Text(WideFromAnsi(text)); }

} // namespace platform
