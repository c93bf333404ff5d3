// UTF-8 and UTF-16 for the Windows layer's wide-character calls. Windows only.
#pragma once

#include <string>

namespace platform {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does without its strict flag.
std::wstring utf8ToWide(const std::string &utf8);
// Unpaired surrogates become U+FFFD.
std::string wideToUtf8(const std::wstring &wide);
bool isValidUtf8(const std::string &text);

}  // namespace platform
