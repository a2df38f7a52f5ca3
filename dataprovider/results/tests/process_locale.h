// The national-language layer's default locale with a code page of the test's choice, as
// the process locale of UTF8String while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "gnxhost_runtime/utf8_string.h"
#include "qlctext/nls2.h"

namespace gnxhost {

class ProcessLocale {
 public:
  explicit ProcessLocale(uint32_t codepage) {
    int32_t status = 0;
    locale_ = NLS2_GetLocale(0, 0, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(locale_, nullptr) << "the national-language layer has no default locale";
    NLS2_SetLocaleNumInfo(locale_, NLS2_CODEPAGE_ID, codepage, 0);
    UTF8String::setProcessLocale(locale_);
  }
  ~ProcessLocale() {
    UTF8String::setProcessLocale(nullptr);
    NLS2_ReleaseLocale(locale_);
  }
  ProcessLocale(const ProcessLocale&) = delete;
  ProcessLocale& operator=(const ProcessLocale&) = delete;

 private:
  NLS2_Locale* locale_ = nullptr;
};

}  // namespace gnxhost
