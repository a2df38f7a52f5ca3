#include "webhubdsn/command_line.h"

#include <cctype>

namespace webhubdsn {

const char* const kOptionsText =
    "Available Options:  \n \n\t-b\t\tBatch mode\n\t-lX\t\tLogging on; X=log file "
    "path\n\t-dX\t\tData "
    "source name\n\t-uX\t\tAdmin UserID\n\t-pX\t\tAdmin Password\n\t-yX\t\tDatabase "
    "UserID\n\t-zX\t\tDatabase Password\n\t-m\t\tUpgrade\n\t-t\t\tTest default admin id, "
    "pswd\n\t-x\t\tUninstall";

bool CDataSourceCommandLine::ParseParam(const std::string& parameter) {
  // Every parameter sets the go-on flag again: "-?" stops the run only when it is last.
  options_->goOn = true;
  if (parameter.size() < 2 || parameter[0] != '-') return false;
  const std::string value = parameter.substr(2);
  switch (std::tolower(static_cast<unsigned char>(parameter[1]))) {
    case 'b':
      options_->batch = true;
      break;
    case 'l':
      options_->logPath = value;
      break;
    case 'd':
      options_->dataSource = value;
      break;
    case 'u':
      options_->adminUser = value;
      break;
    case 'p':
      options_->adminPassword = value;
      options_->adminPasswordGiven = true;
      break;
    case 'y':
      options_->databaseUser = value;
      break;
    case 'z':
      options_->databasePassword = value;
      options_->databasePasswordGiven = true;
      break;
    case 'm':
      options_->upgrade = true;
      break;
    case 't':
      options_->test = true;
      break;
    case 'x':
      options_->uninstall = true;
      break;
    case '?':
      if (parameter.size() != 2) return false;
      options_->goOn = false;
      return true;
    default:
      break;
  }
  return false;
}

int CDataSourceCommandLine::ParseAll(const std::vector<std::string>& parameters) {
  int shown = 0;
  for (const std::string& parameter : parameters)
    if (ParseParam(parameter)) ++shown;
  return shown;
}

}  // namespace webhubdsn
