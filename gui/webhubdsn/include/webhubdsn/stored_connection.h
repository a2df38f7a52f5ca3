// The portal server's connection string, kept enciphered in the registry value "DSC1" and
// in key "DSC1" of section "Local Settings" of CINDRAX/QPSRZD.INI under the install root.
#pragma once

#include <string>

#include "webhubdsn/data_source_log.h"

namespace webhubdsn {

inline constexpr const char* kStoredKey = "SOFTWARE\\Quendal\\QPS\\CINDRAX\\QPSSRV\\Environment";
inline constexpr const char* kStoredValue = "DSC1";

// What a clear connection text gives: the parts beginning "dsn=", "uid=" and "pwd=" (any
// case) of its first 511 characters, split at ";". Fields without a part are left as
// they were.
struct StoredDefaults {
  std::string dataSource;
  std::string user;
  std::string password;
  bool hasDataSource = false;
  bool hasUser = false;
  bool hasPassword = false;
};
StoredDefaults ParseConnectionText(const std::string& text);

std::string ConnectionString(const std::string& dataSource, const std::string& user,
                             const std::string& password);

// The stored text in the clear ("" when none), each step logged.
std::string ReadStoredConnection(DataSourceLog& log);
// Enciphers the text and writes it to the registry and to QPSRZD.INI under root; a text
// that cannot be enciphered is never written. False when nothing could be written.
bool WriteStoredConnection(const std::string& text, const std::string& root, DataSourceLog& log);

}  // namespace webhubdsn
