// The process code page behind QPL::String's locale set-up.
//
// ICU on this platform always reports UTF-8 as the process's code page, so tests of the
// 943 and 33722 substitutions name the process code page here, before the first
// conversion of the process.
#pragma once

#include <cstdint>

namespace QPL::detail {

void SetProcessCodepageForTest(uint32_t codepage);

}  // namespace QPL::detail
