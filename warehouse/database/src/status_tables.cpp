// The control tables of the warehouse: WAREHOUSELOG and WAREHOUSEID are checked against
// the catalog cache, created or completed in the database, and entered into the cache.
#include <cstring>

#include "qfn/ras1.h"
#include "qysdb/database.h"
#include "qysdb/status_texts.h"

namespace {

std::unique_ptr<JQWhColumn> ColumnOf(const JQStatusColumn& c) {
  return std::unique_ptr<JQWhColumn>(new (std::nothrow)
                                         JQWhColumn(c.name, c.typeText, c.sqlType, c.length));
}

// Appends the columns of the table the list lacks; 3 when a record cannot be made.
JQXCode AddMissing(JQWhColumn_List* list, const std::vector<JQStatusColumn>& columns) {
  JQXCode status = 0;
  for (const JQStatusColumn& c : columns) {
    if (list->queryColumn(c.name) != nullptr) continue;
    if (list->insert(ColumnOf(c)) == nullptr) status = JQX_NoMemory;
  }
  return status;
}

}  // namespace

JQXCode JQDBCBase::execDDL(const char* text, JQCnxBase* cnx, JQSQLStatement statement,
                           const char* table, const char* object) {
  RAS1_DECLARE("QYS");
  if (rules_.engine == JQSQLEngine::SQLite &&
      catalogHolds(cnx, statement, table, object) == QYS_EXISTS) {
    RAS1_TRACE(RAS1_DETAIL, "The catalog holds %s %s already: \"%s\" not run", table,
               object != nullptr ? object : "", text);
    return QYS_EXISTS;
  }
  return execDirect(text, cnx, statement);
}

JQXCode JQDBCBase::checkStatusTables(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  setSchemaName(nullptr);
  {
    std::lock_guard<std::mutex> hold(cacheLock_);
    if (tables_ == nullptr) return QYS_NO_TABLE_LIST;
  }
  std::unique_ptr<JQWhColumn_List> missing(new (std::nothrow) JQWhColumn_List());
  if (!missing) return JQX_NoMemory;
  auto alterAndCache = [&]() -> JQXCode {
    JQXCode altered = alterStatusLogTable(missing.get(), cnx, QYS_WHLOG_TABLE);
    if (altered != 0) {
      RAS1_TRACE(RAS1_ERROR,
                 " WAREHOUSELOG does not contain the correct number of columns and it cannot be "
                 "updated.");
      return altered;
    }
    JQXCode cached = updateCacheForWarehouselogTable();
    if (cached != 0)
      RAS1_TRACE(RAS1_ERROR,
                 " Could not update the database cache with the new WAREHOUSELOG columns.");
    return cached;
  };
  JQXCode status = validateStatusLogTable(missing.get());
  if (status == JQX_TableNotFound) {
    JQXCode created = createStatusLogTable(cnx);
    if (created == QYS_EXISTS) {
      // In the database but not in the cache: read it, then complete it.
      std::unique_ptr<JQWhTable> table(new (std::nothrow)
                                           JQWhTable(schema_.c_str(), QYS_WHLOG_TABLE));
      if (!table) return JQX_NoMemory;
      status = createWhColumnList(table.get(), cnx);
      if (status == 0) {
        std::lock_guard<std::mutex> hold(cacheLock_);
        if (tables_ == nullptr || tables_->insert(std::move(table)) == nullptr)
          status = JQX_NoMemory;
      }
      if (status == 0) {
        status = validateStatusLogTable(missing.get());
        if (status == QYS_NO_COLUMNS) status = alterAndCache();
      }
    } else if (created == 0) {
      status = updateCacheForWarehouselogTable();
    } else {
      return created;
    }
  } else if (status == QYS_NO_COLUMNS) {
    status = alterAndCache();
  }
  if (status != 0) return status;

  bool idCached = false;
  {
    std::lock_guard<std::mutex> hold(cacheLock_);
    idCached = tables_ != nullptr && tables_->queryTable(QYS_WHID_TABLE) != nullptr;
  }
  if (idCached) return 0;
  JQXCode created = createIDTable(cnx);
  if (created != 0 && created != QYS_EXISTS) return created;
  status = updateCacheForWarehouseidTable();
  JQXCode indexed = createIDIndex(cnx);
  if (indexed != 0 && indexed != QYS_EXISTS)
    RAS1_TRACE(RAS1_ERROR, " indexes on the table WAREHOUSEID not created");
  return status;
}

JQXCode JQDBCBase::createStatusLogTable(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  std::string text = JQSQLCreateStatusLogText(rules_);
  RAS1_TRACE(RAS1_DETAIL, "Calling SQL_ExecDirect with: <%s>", text.c_str());
  JQXCode status = execDDL(text.c_str(), cnx, JQSQLStatement::CreateTable, QYS_WHLOG_TABLE);
  if (status == 0) {
    // SQLite has no privileges: there the grant counts as done.
    if (rules_.engine != JQSQLEngine::SQLite &&
        execDirect(JQSQLGrantPublicText(rules_, QYS_WHLOG_TABLE).c_str(), cnx) != 0)
      RAS1_TRACE(RAS1_ERROR, "Could not GRANT Public on WAREHOUSELOG");
  } else if (status == QYS_EXISTS) {
    RAS1_TRACE(RAS1_FLOW, "Table WAREHOUSELOG exists already");
  }
  for (const JQSQLNamedText& index : JQSQLStatusLogIndexTexts(rules_)) {
    JQXCode indexed = execDDL(index.text.c_str(), cnx, JQSQLStatement::CreateIndex, QYS_WHLOG_TABLE,
                              index.name.c_str());
    if (indexed == QYS_EXISTS)
      RAS1_TRACE(RAS1_FLOW, "Index %s on WAREHOUSELOG exists already", index.name.c_str());
    else if (indexed != 0)
      RAS1_TRACE(RAS1_ERROR, "Index %s on WAREHOUSELOG could not be created", index.name.c_str());
  }
  return status;
}

JQXCode JQDBCBase::validateStatusLogTable(JQWhColumn_List* missing) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  if (tables_ == nullptr) return 0;
  JQWhTable* table = tables_->queryTable(QYS_WHLOG_TABLE);
  if (table == nullptr) return JQX_TableNotFound;
  JQWhColumn_List* cached = table->getColumnList();
  if (cached == nullptr) return 0;
  JQXCode status = 0;
  for (const JQStatusColumn& c : JQStatusLogColumns()) {
    if (cached->queryColumn(c.name) != nullptr || missing->queryColumn(c.name) != nullptr) continue;
    status = missing->insert(ColumnOf(c)) != nullptr ? QYS_NO_COLUMNS : JQX_NoMemory;
  }
  return status;
}

JQXCode JQDBCBase::alterStatusLogTable(JQWhColumn_List* missing, JQCnxBase* cnx,
                                       const char* table) {
  RAS1_DECLARE("QYS");
  JQXCode status = 0;
  std::vector<std::string> texts = JQSQLAlterStatusLogTexts(rules_, table, *missing);
  for (size_t i = 0; i < texts.size() && status == 0; ++i) {
    // SQLite runs one statement per column, in list order.
    const char* column =
        rules_.engine == JQSQLEngine::SQLite ? missing->records()[i]->name().c_str() : nullptr;
    JQXCode altered =
        column != nullptr
            ? execDDL(texts[i].c_str(), cnx, JQSQLStatement::AlterTable, table, column)
            : execDirect(texts[i].c_str(), cnx, JQSQLStatement::AlterTable);
    if (altered == 0)
      RAS1_TRACE(RAS1_FLOW, "Table %s successfully altered in target database", table);
    else if (altered == QYS_EXISTS)
      RAS1_TRACE(RAS1_FLOW, "Table %s already altered in target database", table);
    else
      status = altered;
  }
  return status;
}

JQXCode JQDBCBase::updateCacheForWarehouselogTable() {
  RAS1_DECLARE("QYS");
  setSchemaName(nullptr);
  std::lock_guard<std::mutex> hold(cacheLock_);
  if (tables_ == nullptr) return JQX_NoMemory;
  JQWhTable* table = tables_->queryTable(QYS_WHLOG_TABLE);
  if (table != nullptr && table->getColumnList() != nullptr)
    return AddMissing(table->getColumnList(), JQStatusLogColumns());
  std::unique_ptr<JQWhColumn_List> columns(new (std::nothrow) JQWhColumn_List());
  if (!columns || AddMissing(columns.get(), JQStatusLogColumns()) != 0) return JQX_NoMemory;
  if (table == nullptr) {
    std::unique_ptr<JQWhTable> made(new (std::nothrow) JQWhTable(schema_.c_str(), QYS_WHLOG_TABLE));
    if (!made) return JQX_NoMemory;
    made->setColumnList(std::move(columns));
    if (tables_->insert(std::move(made)) == nullptr) return JQX_NoMemory;
  } else {
    table->setColumnList(std::move(columns));
  }
  if (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) tables_->print();
  return 0;
}

JQXCode JQDBCBase::updateCacheForWarehouseidTable() {
  RAS1_DECLARE("QYS");
  setSchemaName(nullptr);
  std::lock_guard<std::mutex> hold(cacheLock_);
  if (tables_ == nullptr) return 0;
  std::unique_ptr<JQWhColumn_List> columns(new (std::nothrow) JQWhColumn_List());
  std::unique_ptr<JQWhTable> made(new (std::nothrow) JQWhTable(schema_.c_str(), QYS_WHID_TABLE));
  if (!columns || !made || AddMissing(columns.get(), JQStatusIdColumns()) != 0) return JQX_NoMemory;
  made->setColumnList(std::move(columns));
  if (tables_->insert(std::move(made)) == nullptr) return JQX_NoMemory;
  if (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) tables_->print();
  return 0;
}

JQXCode JQDBCBase::createIDTable(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  std::string text = JQSQLCreateIdTableText(rules_);
  RAS1_TRACE(RAS1_DETAIL, "Calling SQL_ExecDirect with: <%s>", text.c_str());
  JQXCode status = execDDL(text.c_str(), cnx, JQSQLStatement::CreateTable, QYS_WHID_TABLE);
  if (status == 0) {
    // SQLite refuses GRANT and has no privileges to give: the grant counts as done there.
    if (rules_.engine != JQSQLEngine::SQLite)
      status = execDirect(JQSQLGrantPublicText(rules_, QYS_WHID_TABLE).c_str(), cnx);
  } else if (status == QYS_EXISTS) {
    RAS1_TRACE(RAS1_FLOW, "The table WAREHOUSEID exists already");
  }
  return status;
}

JQXCode JQDBCBase::createIDIndex(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  std::vector<JQSQLNamedText> texts = JQSQLIdIndexTexts(rules_);
  JQXCode status = execDDL(texts[0].text.c_str(), cnx, JQSQLStatement::CreateIndex, QYS_WHID_TABLE,
                           texts[0].name.c_str());
  if (status == QYS_EXISTS)
    RAS1_TRACE(RAS1_FLOW, "The index %s  on WAREHOUSEID exists already.", texts[0].name.c_str());
  if (status != 0 && status != QYS_EXISTS) return status;
  status = execDDL(texts[1].text.c_str(), cnx, JQSQLStatement::CreateIndex, QYS_WHID_TABLE,
                   texts[1].name.c_str());
  if (status == QYS_EXISTS)
    RAS1_TRACE(RAS1_FLOW, "The index %s on WAREHOUSEID exists already.", texts[1].name.c_str());
  return status;
}
