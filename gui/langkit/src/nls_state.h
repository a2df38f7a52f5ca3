// What the library keeps for the process: the current control block and the cached
// bundle. Both are used from the GUI thread only.
#pragma once

#include <unicode/resbund.h>
#include <unicode/ures.h>

#include <memory>
#include <string>

#include "langkit/langkit.h"

namespace langkit {

struct BundleCache {
  UResourceBundle* handle = nullptr;  // owned
  std::unique_ptr<icu::ResourceBundle> object;
};

struct NLSState {
  NLSInternalControlTag* current = nullptr;
  BundleCache cache;
  int savedFailure = 0;           // the thread's last error InitThreadNLS leaves
  char16_t codePageName[8] = {};  // what GetCPName hands out
};

NLSState& State();

void ReleaseBundleCache();

// ICU's name of a language id ("de_DE"), or empty.
std::string LocaleNameOfLanguage(uint16_t langId);

}  // namespace langkit
