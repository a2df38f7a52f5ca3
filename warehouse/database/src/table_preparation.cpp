// The export's warehouse table: matched against the cached table, completed by ALTER
// TABLE, or created with its grant and index; WAREHOUSEID rows for replaced names. Runs
// under the cache lock that beginSample holds.
#include <cstring>

#include "qfn/ras1.h"
#include "qysdb/db_exporter.h"
#include "qysdb/status_texts.h"

namespace {

// Copies at most N - 1 bytes and ends them with a zero, so a text of 30 bytes in a field of 21
// keeps its first 20. The WAREHOUSEID fields are refilled in place this way because the prepared
// insert is bound to their addresses.
template <size_t N>
void Fill(char (&field)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

// Marks each visible column that the warehouse table has. validateTable reads the mark to tell
// columns to refresh from columns to add, so this has to run first on the same schema.
JQXCode JQDBExporter::updateExporterColumn(JQWhColumn_List* columns) {
  RAS1_DECLARE("QYS");
  for (JQExporterColumn* c : schema_->columns()) {
    if (!c->visible()) continue;
    const JQWhColumn* match = nullptr;
    for (const auto& record : columns->records())
      if (record->name() == c->outputName) {
        match = record.get();
        break;
      }
    // A missing column is no error for the caller: it stays without QYS_COL_IN_TABLE, and
    // validateTable then writes an ADD for it.
    if (match == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Column \"%s\" was not found", c->outputName.c_str());
      continue;
    }
    c->flags |= QYS_COL_IN_TABLE;
    // SQL type 1 is ODBC's SQL_CHAR. With a dataLength of 24 and a table column of 10,
    // outputLength becomes 10; a wider table column leaves it as it was.
    if (match->getSQLType() == 1 && c->dataLength > match->getSize()) {
      RAS1_TRACE(RAS1_FLOW, "Data for Column \"%s\" will be truncated from %d to %d",
                 c->propertyName.c_str(), c->dataLength, match->getSize());
      c->outputLength = match->getSize();
    }
  }
  return 0;
}

// Works in two passes: the first refreshes the types of columns already in the table and collects
// a definition and a cache record for the others; the second runs the ALTER text built from the
// definitions. The cached column list grows after the database has answered, so it follows the
// table and not the plan.
JQXCode JQDBExporter::validateTable(JQWhTable* table) {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  const JQSQLRules& rules = database_->rules();
  addedColumns_.clear();
  std::vector<std::string> definitions;
  JQXCode status = 0;
  for (JQExporterColumn* c : schema_->columns()) {
    if (!c->visible()) continue;
    if (c->flags & QYS_COL_IN_TABLE) {
      status = JQSQLUpdateDatabaseDatatype(rules, c);
      if (status != 0) break;
      continue;
    }
    // Without a cached column list there is nowhere to enter a new column, so none is added to the
    // table either.
    if (table->getColumnList() == nullptr) continue;
    std::unique_ptr<JQWhColumn> record(new (std::nothrow) JQWhColumn());
    if (!record) {
      status = JQX_NoMemory;
      continue;
    }
    std::string definition;
    if ((status = JQSQLInsertColumn(rules, c, &definition, nullptr)) != 0) break;
    JQXCode typed = JQSQLInsertDatabaseDatatype(*this, rules, c, &definition, record.get());
    if (typed != 0) {
      status = typed;
      continue;
    }
    record->setName(c->outputName.c_str());
    // The two pushes stay together: definition i and record i describe the same column, and the
    // loops below use one index for both.
    definitions.push_back(std::move(definition));
    addedColumns_.push_back(std::move(record));
  }
  if (status != 0 || definitions.empty()) return status;

  std::vector<std::string> texts;
  status = JQSQLBuildAlterTable(*this, rules, schema_->getOutputTableName(), definitions, &texts);
  if (status != 0) return status;
  bool logFailed = false;
  bool altered = false;
  bool perColumn = rules.engine == JQSQLEngine::SQLite;
  // One ALTER for the whole set succeeds or fails as a unit, so its columns start as added. With a
  // statement per column they start as not added: if the second of three fails, the flags are
  // true, false, false and the cache learns the first alone.
  std::vector<bool> added(definitions.size(), !perColumn);
  for (size_t i = 0; i < texts.size(); ++i) {
    RAS1_TRACE(RAS1_FLOW, "\"%s\"", texts[i].c_str());
    // SQLite: one statement per column; the catalog is asked about each first.
    JQXCode ran = !perColumn ? execDirect(texts[i].c_str(), JQSQLStatement::AlterTable)
                             : database_->execDDL(
                                   texts[i].c_str(), cnx_, JQSQLStatement::AlterTable,
                                   schema_->getOutputTableName(), addedColumns_[i]->name().c_str());
    if (ran == 0) {
      altered = true;
      added[i] = true;
    } else if (ran == QYS_EXISTS) {
      // The column is there, though not by this statement. It counts for the cache but does not
      // set altered, so on its own it causes no WAREHOUSEID rows.
      added[i] = true;
      RAS1_TRACE(RAS1_FLOW, "<%s> - Table Already Altered in Target Database",
                 schema_->getOutputTableName());
    } else {
      status = ran;
      // The single statement failed, so the flags that were set in advance are taken back before
      // the cache loop reads them.
      if (!perColumn) std::fill(added.begin(), added.end(), false);
      break;
    }
  }
  if (altered) {
    RAS1_TRACE(RAS1_FLOW, "<%s> - Table Successfully Altered in Target Database",
               schema_->getOutputTableName());
    // A failure here is remembered and not returned at once: the table has changed already, and
    // leaving now would keep the new columns out of the cache.
    if (logWHID() != 0) {
      logFailed = true;
      recordError(JQX_SampleLogStatusError, "validateTable", __LINE__,
                  "Error when inserting data in the WAREHOUSEID table");
    }
  }
  // The cache learns every column that is now in the table.
  for (size_t i = 0; i < addedColumns_.size(); ++i)
    if (added[i]) table->getColumnList()->insert(std::move(addedColumns_[i]));
  // The records that went into the cache were moved from, which leaves null pointers here; the
  // rest belong to columns that were not added.
  addedColumns_.clear();
  if (status != 0) return status;
  return logFailed ? JQXCode{JQX_DBError} : JQXCode{0};
}

// The CREATE has three outcomes. A new table enters the cache with the record filled while its
// text was built; a table that exists already is read into the cache and completed; any other
// status ends the call. The grant follows the first two.
JQXCode JQDBExporter::createTable() {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  std::unique_ptr<JQWhTable> record(new (std::nothrow) JQWhTable());
  std::unique_ptr<JQWhColumn_List> columns(new (std::nothrow) JQWhColumn_List());
  if (!record || !columns) return JQX_NoMemory;
  JQWhTable_List* tables = database_->getWhTableList();
  if (tables == nullptr) return QYS_NO_TABLE_LIST;
  const char* name = schema_->getOutputTableName();
  record->setName(name);
  record->setSchema(database_->getSchemaName());
  record->setColumnList(std::move(columns));
  const JQSQLRules& rules = database_->rules();
  std::string text;
  JQXCode status = JQSQLBuildCreateTable(*this, rules, schema_, &text, record.get());
  if (status == 0)
    status = database_->execDDL(text.c_str(), cnx_, JQSQLStatement::CreateTable, name);
  if (status == 0) {
    RAS1_TRACE(RAS1_FLOW, "\"%s\" - Table Successfully Created in Target Database", name);
    if (tables->insert(std::move(record)) == nullptr) return JQX_NoMemory;
  } else if (status == QYS_EXISTS) {
    RAS1_TRACE(RAS1_FLOW, "\"%s\" - Table Already exists in Target Database", name);
    // The list describes the table this export wanted to make. The existing one may have other
    // columns, so the list is dropped before the record goes to addTableToCache.
    record->setColumnList(nullptr);
    status = database_->addTableToCache(cnx_, std::move(record));
    // The record was moved away in the call above, so the cached table is looked up again by name.
    JQWhTable* cached = status == 0 ? tables->queryTable(name) : nullptr;
    if (cached != nullptr && cached->getColumnList() != nullptr) {
      status = updateExporterColumn(cached->getColumnList());
      if (status == 0) status = validateTable(cached);
    }
    // A table that could not be read or completed stays a failure, whatever the grant.
    if (status != 0) return status;
  } else {
    return status;
  }
  if (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Print the cache");
    tables->print();
  }
  // SQLite has no privileges and refuses GRANT: there the grant counts as done.
  if (rules.engine == JQSQLEngine::SQLite) return 0;
  // A failed grant is returned as the status even though the table exists and is cached by now.
  status = JQSQLBuildGrantTable(*this, rules, schema_, &text);
  if (status == 0) status = execDirect(text.c_str());
  if (status == 0) RAS1_TRACE(RAS1_FLOW, "\"%s\" - Access GRANTed to PUBLIC", name);
  return status;
}

JQXCode JQDBExporter::createIndex() {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  std::string text;
  JQXCode status = JQSQLBuildCreateIndex(*this, database_->rules(), schema_,
                                         {"ORIGINNODE", "WRITETIME", "TMZDIFF"}, &text);
  if (status == 0) {
    // The index is named after the short table name, or the object name when that is empty, and
    // not after the output table: DSKTAB gives DSKTAB_IDX on a table called Logical_Disk. It is
    // passed to execDDL beside the table name.
    std::string index = std::string(*schema_->getTableName() != '\0' ? schema_->getTableName()
                                                                     : schema_->getObjectName()) +
                        "_IDX";
    status = database_->execDDL(text.c_str(), cnx_, JQSQLStatement::CreateIndex,
                                schema_->getOutputTableName(), index.c_str());
  }
  if (status == 0)
    RAS1_TRACE(RAS1_FLOW, "Index successfully created for table \"%s\"",
               schema_->getOutputTableName());
  else
    RAS1_TRACE(RAS1_ERROR, "Create Index for table \"%s\" failed. status = %u",
               schema_->getOutputTableName(), status);
  return status;
}

// Prepares one insert, binds it to the member buffers and runs it for each row. Nothing is
// prepared unless the schema says that a name was replaced, and the result is then 0.
JQXCode JQDBExporter::logWHID() {
  RAS1_DECLARE("QYS");
  idStmt_ = nullptr;
  if (cnx_ == nullptr) return QYS_NO_ROLLBACK_HANDLE;
  JQXCode status = 0;
  if (schema_->getFlags() & QYS_SCH_NAME_REPLACED) {
    status =
        database_->SQL_Prepare(JQSQLInsertStatusIdText(database_->rules()).c_str(), &idStmt_, cnx_);
    if (status == 0) status = bindStatusIdInserts(cnx_);
    if (status == 0) status = InsertStatusIdRecord(cnx_);
  }
  if (status != 0)
    RAS1_TRACE(RAS1_ERROR, "Status %u returned for warehouse ID table insert.", status);
  // ODBC drops the statements of a connection when it disconnects, so after QYS_CNX_CLOSED the
  // handle must not be freed again.
  if (status != QYS_CNX_CLOSED && idStmt_ != nullptr) freeStatementHandle(&idStmt_);
  return status;
}

// The order and widths here have to match the parameter markers of the insert text. Binding passes
// addresses, so InsertStatusIdRecord can change the row by rewriting the buffers, without another
// bind.
JQXCode JQDBExporter::bindStatusIdInserts(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  struct Parameter {
    uint64_t size;
    char* value;
  } parameters[] = {{3, idRecType_},
                    {20, idTableName_},
                    {140, idObjectName_},
                    {20, idColumnName_},
                    {140, idAttrName_}};
  // ODBC counts parameters from 1, hence the increment before use.
  uint16_t number = 0;
  for (const Parameter& p : parameters)
    if (JQXCode status = database_->SQL_BindInputParameter(cnx, idStmt_, ++number, 1, p.size, 0,
                                                           p.value, 0, nullptr)) {
      RAS1_TRACE(RAS1_ERROR, "Error when binding data for the WAREHOUSEID table");
      return status;
    }
  return 0;
}

JQXCode JQDBExporter::InsertStatusIdRecord(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  auto insert = [&]() {
    JQXCode status = database_->SQL_Execute(cnx, idStmt_, JQSQLStatement::InsertRow);
    // A row that is there from an earlier export is as good as a new one, so a duplicate is turned
    // into 0.
    if (status == 0 || status == QYS_EXISTS) {
      RAS1_TRACE(RAS1_FLOW,
                 "idRecType=%s, idTableName=%s, idObjectName=%s, idColumnName=%s, idAttrName=%s "
                 "in WAREHOUSEID",
                 idRecType_, idTableName_, idObjectName_, idColumnName_, idAttrName_);
      return JQXCode{0};
    }
    RAS1_TRACE(RAS1_ERROR,
               "The row with idRecType=%s, idTableName=%s, idObjectName=%s idColumnName=%s, "
               "idAttrName=%s could not be inserted                            in the WAREHOUSEID "
               "table",
               idRecType_, idTableName_, idObjectName_, idColumnName_, idAttrName_);
    return status;
  };
  JQXCode status = 0;
  // One TAB row records the table's own replacement. It has no column, so the column field says
  // N/A and the attribute stays empty.
  if (schema_->getFlags() & QYS_SCH_TABLE_REPLACED) {
    Fill(idRecType_, "TAB");
    Fill(idTableName_, schema_->getTableName());
    Fill(idObjectName_, schema_->getObjectName());
    Fill(idColumnName_, "N/A");
    Fill(idAttrName_, "");
    status = insert();
  }
  for (JQExporterColumn* c : schema_->columns()) {
    if (!c->visible() || !(c->flags & QYS_COL_NAME_REPLACED)) continue;
    Fill(idRecType_, "COL");
    Fill(idTableName_, schema_->getTableName());
    Fill(idObjectName_, schema_->getObjectName());
    // The short name goes beside the long one: a COL row can pair LONGCOL with the 64-character
    // property it stands for.
    Fill(idColumnName_, c->columnName);
    Fill(idAttrName_, c->propertyName);
    status = insert();
  }
  return status;
}
