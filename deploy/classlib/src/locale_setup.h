// The process code page behind QPL::String's locale set-up.
//
// ICU on this platform always reports UTF-8 as the process's code page, so tests of the
// 943 and 33722 substitutions name the process code page here, before the first
// conversion of the process.
#pragma once

#include <cstdint>

namespace QPL::detail {

void SetProcessCodepageForTest(uint32_t codepage);

// True when the process's code page is the UTF-8 that ICU reports (no test code page is
// named): well-formed text is then converted directly.
bool ProcessTextIsUtf8();

}  // namespace QPL::detail
