// The data-server operations the driver makes, each through the operation table of its
// object after the pair check: a handle whose number is not the object's gives 2 and
// nothing is called.
#pragma once

#include <cstdint>

#include "qlbcore/sql1.h"
#include "qlbcore/sqlda.h"

namespace qlbtool {

constexpr int32_t kStalePair = 2;

int32_t DropObject(const SQL1_HANDLE& object);
int32_t GetPathAttributes(const SQL1_HANDLE& path, SQL1_AttributeList* list);
int32_t PreparePlan(const SQL1_HANDLE& path, const char* statement, SQL1_HANDLE* plan);
int32_t CreateRequest(const SQL1_HANDLE& path, SQL1_HANDLE* request, uint32_t interval,
                      const unsigned char* notification, uint32_t plans,
                      const SQL1_HANDLE* planPairs, SQL1_HANDLE* cursors,
                      SQL1_AttributeList* attributes);
int32_t GetInputSqlda(const SQL1_HANDLE& request, SQL1_Sqlda** input);
int32_t OpenRequest(const SQL1_HANDLE& request);
int32_t CloseRequest(const SQL1_HANDLE& request);
int32_t GetOutputSqlda(const SQL1_HANDLE& cursor, SQL1_Sqlda** output);
int32_t FetchRow(const SQL1_HANDLE& cursor);

}  // namespace qlbtool
