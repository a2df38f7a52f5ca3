// The statements that make a database, a login role owning it and the role's rights on
// PostgreSQL, with every name a delimited identifier and the password a string literal,
// so that no input changes what a statement does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qodbc {

inline constexpr std::size_t kPostgresNameLimit = 63;

enum class StepKind {
  kStatement,    // run on the current connection
  kUseDatabase,  // what follows runs on a connection to the new database
  kNothing,      // this database needs no statement for it
};

struct DatabaseStep {
  StepKind kind = StepKind::kStatement;
  std::string text;         // the statement
  std::string logged;       // the statement as logs show it (the password masked)
  std::string existsState;  // the SQLSTATE that means "already exists", tolerated
};

// The eight steps for database, user and password: 1 CREATE DATABASE, 2 CREATE ROLE ...
// LOGIN PASSWORD, 3 the switch to the new database, 4 GRANT CONNECT, 5 GRANT USAGE and
// 6 GRANT CREATE on schema public, 7 ALTER DATABASE ... OWNER TO, 8 nothing (the data
// source names the database). None, with the refused input's name in *refused, when a
// name is empty, too long or holds control characters, or the password holds them.
std::optional<std::vector<DatabaseStep>> WarehouseDatabaseSteps(const std::string& database,
                                                                const std::string& user,
                                                                const std::string& password,
                                                                std::string* refused);

}  // namespace qodbc
