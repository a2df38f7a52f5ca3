// What the proxy's ODBC database object reads at its start (odbc.h): the data source
// name, and the user id and password enciphered, under QYS_ODBC_REGISTRY_KEY.
#pragma once

#include <string>

#include "qys/base.h"

// Enciphers plain with the cipher service's key file; 0, or its status.
int32_t JQEncipherSecret(const std::string& plain, std::string* cipher);
// Stores the three values, with a key file of its own when KEYFILE_DIR has none; 0, or 4
// when the registry key cannot be written, or the cipher service's status.
JQXCode JQStoreConnectionParameters(const std::string& dataSource, const std::string& user,
                                    const std::string& password);
