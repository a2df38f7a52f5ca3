/*
 * Builds the SQL text for checking, finding, inserting, updating and deleting action definitions,
 * without sending any of it. Values are turned into literals first, and a value that can't become
 * one makes the builder return no statement. Callers must therefore test the result before they
 * use it. Lookup may match several affinities, while update and delete take the single affinity
 * already chosen.
 */
#include "qcltask/statements.h"

#include "qclcore/statement.h"
#include "qcltask/hub.h"

namespace qcl::task {
namespace {

const std::string kTable = kActionTable;

// " AND (AFFINITIES LIKE 'a')" with a type, else empty.
std::optional<std::string> AffinityCondition(const Options& options, const std::string& affinity,
                                             bool parenthesised) {
  // An empty string means that no condition is wanted, while no value means the affinity could not
  // be quoted. Callers must keep the two apart, or a refused affinity would widen the statement to
  // the name alone.
  if (!options.hasType) return std::string();
  const auto literal = Quoted(affinity);
  if (!literal) return std::nullopt;
  return parenthesised ? " AND (AFFINITIES LIKE " + *literal + ")"
                       : " AND AFFINITIES LIKE " + *literal;
}

// A text in its update form has no quote or markup left that could end its literal;
// only control characters are refused.
bool Plain(const std::string& text) { return Quoted(text).has_value(); }

}  // namespace

// Matches on name and affinity together, so the same name under another affinity is not found.
std::optional<std::string> NameCheckStatement(const std::string& name,
                                              const std::string& affinity) {
  const auto n = Quoted(name);
  const auto a = Quoted(affinity);
  if (!n || !a) return std::nullopt;
  return "SELECT NAME FROM " + kTable + " WHERE NAME = " + *n + " AND (AFFINITIES LIKE " + *a + ")";
}

std::optional<std::string> KeyCheckStatement(const std::string& key) {
  const auto k = Quoted(key);
  if (!k) return std::nullopt;
  return "SELECT KEY FROM " + kTable + " WHERE KEY = " + *k;
}

std::optional<std::string> InsertStatement(const std::string& name, const std::string& affinity,
                                           const std::string& description,
                                           const std::string& command, const std::string& key) {
  const auto n = DoubleQuoted(name, false);
  const auto a = DoubleQuoted(affinity, false);
  const auto d = DoubleQuoted(description, false);
  const auto c = DoubleQuoted(command, true);
  const auto k = DoubleQuoted(key, false);
  // All five values are checked before any text is joined, so one refused value means no insert at
  // all.
  if (!n || !a || !d || !c || !k) return std::nullopt;
  // Only the insert goes through CdataSection; the other builders return their text as it is.
  return qcl::CdataSection("INSERT INTO " + kTable +
                           " (NAME, AFFINITIES, DESC, CMD, KEY) VALUES (" + *n + ", " + *a + ", " +
                           *d + ", " + *c + ", " + *k + ")");
}

std::optional<std::string> LookupStatement(const Options& options,
                                           const std::vector<std::string>& typeAffinities,
                                           const std::string& detailAffinity) {
  const auto name = Quoted(options.name);
  if (!name) return std::nullopt;
  std::string statement = "SELECT NAME, AFFINITIES FROM " + kTable + " WHERE NAME = " + *name;
  std::vector<std::string> likes;
  // A detail is narrower than a type, so it wins when both are given. With neither, the list stays
  // empty and the name alone selects.
  if (options.hasDetail)
    likes = {detailAffinity};
  else if (options.hasType)
    likes = typeAffinities;
  for (size_t i = 0; i < likes.size(); ++i) {
    const auto affinity = Quoted(likes[i]);
    if (!affinity) return std::nullopt;
    // The first affinity opens the parenthesis and later ones add OR: two affinities give " AND
    // (AFFINITIES LIKE 'x' OR AFFINITIES LIKE 'y')". Without the parentheses, the OR would escape
    // the name condition.
    statement += (i == 0 ? " AND (" : " OR ") + std::string("AFFINITIES LIKE ") + *affinity;
  }
  if (!likes.empty()) statement += ")";
  return statement;
}

// A null command or description leaves that column unchanged; both null gives no statement, as SET
// would be empty. Texts must already be in the form made by UpdateForm, because they are placed
// between the double quotes unchanged.
std::optional<std::string> UpdateStatement(const Options& options, const std::string& affinity,
                                           const std::string* command,
                                           const std::string* description) {
  const auto name = Quoted(options.name);
  const auto condition = AffinityCondition(options, affinity, true);
  if (!name || !condition || (command != nullptr && !Plain(*command)) ||
      (description != nullptr && !Plain(*description)) ||
      (command == nullptr && description == nullptr))
    return std::nullopt;
  std::string statement = "UPDATE " + kTable + " SET ";
  if (command != nullptr) statement += "CCT.CMD = N\"" + *command + "\"";
  // The comma is needed only after a command: with both texts the list reads CCT.CMD = N"c",
  // CCT.DESC = "d".
  if (description != nullptr)
    statement +=
        std::string(command != nullptr ? ", " : "") + "CCT.DESC = \"" + *description + "\"";
  return statement + " WHERE CCT.NAME = " + *name + *condition;
}

// Without a type the name is the only condition, so the statement covers every definition of that
// name.
std::optional<std::string> DeleteStatement(const Options& options, const std::string& affinity) {
  const auto name = Quoted(options.name);
  const auto condition = AffinityCondition(options, affinity, false);
  if (!name || !condition) return std::nullopt;
  return "DELETE FROM " + kTable + " WHERE NAME = " + *name + *condition;
}

}  // namespace qcl::task
