// The scripted driver's catalog: result sets of SQLTables, SQLColumns, SQLStatistics and
// of a prepared select, kept per statement handle. The statement calls of the driver ask
// these first; false means the statement has no catalog result and keeps its plain answer.
#pragma once

#include <sql.h>

#include <cstddef>

namespace odbc_test_driver {

void CatalogPrepare(SQLHSTMT statement, const char* text, size_t length);
bool CatalogNumResultCols(SQLHSTMT statement, SQLSMALLINT* count);
bool CatalogDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT size,
                        SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* columnSize,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable);
bool CatalogFetch(SQLHSTMT statement, SQLRETURN* rc);
void CatalogForget(SQLHSTMT statement);

}  // namespace odbc_test_driver
