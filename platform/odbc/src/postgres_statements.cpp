#include "qodbc/postgres_statements.h"

#include "qfn/safety.h"

namespace qodbc {

std::optional<std::vector<DatabaseStep>> WarehouseDatabaseSteps(const std::string& database,
                                                                const std::string& user,
                                                                const std::string& password,
                                                                std::string* refused) {
  const auto db = qfn::SqlIdentifier(database, '"', kPostgresNameLimit);
  const auto role = qfn::SqlIdentifier(user, '"', kPostgresNameLimit);
  const auto secret = qfn::SqlLiteral(password);
  if (!db || !role || !secret) {
    *refused = !db ? "database name" : !role ? "user id" : "user password";
    return std::nullopt;
  }
  auto statement = [](std::string text, std::string existsState = "") {
    DatabaseStep step{StepKind::kStatement, text, text, std::move(existsState)};
    return step;
  };
  std::vector<DatabaseStep> steps;
  steps.push_back(statement("CREATE DATABASE " + *db, "42P04"));
  DatabaseStep login = statement("CREATE ROLE " + *role + " LOGIN PASSWORD " + *secret, "42710");
  login.logged = "CREATE ROLE " + *role + " LOGIN PASSWORD '******'";
  steps.push_back(std::move(login));
  steps.push_back({StepKind::kUseDatabase, "", "", ""});
  steps.push_back(statement("GRANT CONNECT ON DATABASE " + *db + " TO " + *role));
  steps.push_back(statement("GRANT USAGE ON SCHEMA public TO " + *role));
  steps.push_back(statement("GRANT CREATE ON SCHEMA public TO " + *role));
  steps.push_back(statement("ALTER DATABASE " + *db + " OWNER TO " + *role));
  steps.push_back({StepKind::kNothing, "", "", ""});
  return steps;
}

}  // namespace qodbc
