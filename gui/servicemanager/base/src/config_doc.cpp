#include "svcbase/config_doc.h"

#include "langkit/langkit.h"
#include "svcbase/log.h"

namespace svcbase {

bool CQvrConfigDoc::OnNewDocument(const std::string& programPath, const ShowError& showError) {
  directories = InstallDirectories();
  if (FindInstallDirectories(programPath, false, &directories)) return true;
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg("QMXCF7054E", nullptr, 0, text, status);
  std::string message;
  text.toUTF8String(message);
  LogWrite(message + "\n");
  if (showError) showError(message);
  return false;
}

}  // namespace svcbase
