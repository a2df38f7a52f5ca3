#include "qysdb/odbc_source.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/odbc.h"
#include "qysdb/sql_text.h"

namespace {

// The widest text column handed out, without its NUL.
constexpr uint64_t kMaxTextColumn = 256;
constexpr int kMaxColumns = 256;
// The column schema places a column by a 16-bit offset: the whole row lies below it.
constexpr int32_t kMaxRowBytes = INT16_MAX;

bool IsIntegerType(int16_t type) {
  return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIT;
}

}  // namespace

JQODBCSource::JQODBCSource(JQExporterParameters* parameters) : JQDataSource(parameters) {}

JQODBCSource::~JQODBCSource() { release(); }

JQXCode JQODBCSource::initInstance() {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Entry");
  // The process's database object is read through, never replaced: it holds the catalog
  // and the pool that the rest of the proxy uses.
  database_ = dynamic_cast<JQODBC*>(TheDBCBase);
  return database_ != nullptr ? 0 : static_cast<JQXCode>(JQX_NoMemory);
}

JQXCode JQODBCSource::specifySQL(const char* appl, const char* table, const char* sql) {
  if (appl) appl_ = appl;
  if (table) table_ = table;
  if (sql) sql_ = sql;
  return 0;
}

void JQODBCSource::release() {
  if (statement_ != nullptr && database_ != nullptr) database_->SQL_FreeStmt(statement_, cnx_);
  statement_ = nullptr;
  if (cnx_ != nullptr && TheCnxPool != nullptr) TheCnxPool->returnCnx(cnx_);
  cnx_ = nullptr;
}

JQXCode JQODBCSource::describeColumns() {
  int16_t count = 0;
  if (JQXCode status = database_->SQL_NumResultCols(cnx_, statement_, &count)) return status;
  if (count < 1 || count > kMaxColumns)
    return setError(JQX_NoProperties, JQX_Error, __func__, __LINE__,
                    "The statement gives no usable columns");
  delete schema_;
  schema_ = new (std::nothrow) ColumnSchema(format_);
  if (schema_ == nullptr)
    return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
  const char* object = table_.empty() ? "ODBCQUERY" : table_.c_str();
  struct Place {
    int16_t cType;
    int32_t offset;
    int16_t length;
  };
  std::vector<Place> places;
  int32_t offset = 0;
  for (uint16_t i = 1; i <= static_cast<uint16_t>(count); ++i) {
    char name[129] = {};
    int16_t nameLength = 0, type = 0, digits = 0, nullable = 0;
    uint64_t size = 0;
    if (JQXCode status = database_->SQL_DescribeCol(cnx_, statement_, i, name, sizeof name,
                                                    &nameLength, &type, &size, &digits, &nullable))
      return status;
    bool integer = IsIntegerType(type);
    int16_t length =
        integer ? 4 : static_cast<int16_t>(std::clamp<uint64_t>(size, 1, kMaxTextColumn));
    // A text column gets a byte for the driver's NUL.
    const int32_t width = length + (integer ? 0 : 1);
    if (offset + width > kMaxRowBytes) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "The statement's row is wider than %d bytes from column %u (\"%s\") on: "
                    "select fewer or narrower columns",
                    kMaxRowBytes, i, name);
      return setError(JQX_NoProperties, JQX_Error, __func__, __LINE__, message);
    }
    if (JQXCode status = schema_->describeProperty(
            0, integer ? QYS_DS_INTEGER : QYS_DS_CHAR, 0, object, name, appl_.c_str(),
            table_.c_str(), nullptr, length, 0, 0, static_cast<int16_t>(offset)))
      return status;
    places.push_back({static_cast<int16_t>(integer ? SQL_C_SLONG : SQL_C_CHAR), offset, length});
    offset += width;
  }
  fetchBuffer_.assign(static_cast<size_t>(offset), 0);
  indicators_.assign(places.size(), 0);
  for (size_t i = 0; i < places.size(); ++i) {
    const Place& p = places[i];
    int64_t room = p.cType == SQL_C_CHAR ? p.length + 1 : p.length;
    if (JQXCode status =
            database_->SQL_BindCol(cnx_, statement_, static_cast<uint16_t>(i + 1), p.cType,
                                   fetchBuffer_.data() + p.offset, room, &indicators_[i]))
      return status;
  }
  return schema_->bindInputColumns(fetchBuffer_.data());
}

JQXCode JQODBCSource::open(ColumnSchema** schema) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Entry");
  if (database_ == nullptr || TheCnxPool == nullptr) return QYS_NO_CONNECTION_LEFT;
  if (sql_.empty())
    return setError(JQX_InvalidParameter, JQX_Error, __func__, __LINE__, "No statement");
  release();
  JQXCode status = 0;
  cnx_ = TheCnxPool->getCnx(&status);
  if (cnx_ == nullptr) return status != 0 ? status : QYS_NO_CONNECTION_LEFT;
  status = database_->initCnx(cnx_);
  if (status == 0 && cnx_->isNUll() == QYS_CNX_CLOSED) status = database_->connectDatasource(cnx_);
  if (status == 0) status = database_->SQL_Prepare(sql_.c_str(), &statement_, cnx_);
  if (status == 0) status = describeColumns();
  if (status == 0) status = database_->SQL_Execute(cnx_, statement_);
  if (status != 0) {
    release();
    return status;
  }
  if (schema != nullptr) *schema = schema_;
  return 0;
}

JQXCode JQODBCSource::fetch() {
  if (statement_ == nullptr) return JQX_EndOfData;
  std::fill(fetchBuffer_.begin(), fetchBuffer_.end(), 0);
  JQXCode status = database_->SQL_Fetch(cnx_, statement_);
  if (status == 0) ++rowsFetched_;
  return status;
}

JQXCode JQODBCSource::close(JQXCode) {
  release();
  return 0;
}
