// The hub's SQL dialect as the double's SQLite reads it, from the rewrite table of
// tests/fixtures/hub_dialect.txt: one rule a line, "kind<TAB>pattern" (an ECMAScript
// regular expression). The quoted texts of the dialect (N"..." and "..."; a doubled
// double quote stands for one) become single-quoted SQLite literals by the double's own
// scanner, which leaves single-quoted literals as they are and sets all of them aside, so
// that no other rule changes one. Then, in the table's order: "true" rules make their
// match the condition 1=1, "drop" rules remove it, "identifier" rules put it in double
// quotes. "record" rules name what the double reports of a statement it is given: each
// match of the statement as sent.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace dsdouble {

class HubDialect {
 public:
  // False when the file cannot be read or a line is no rule.
  bool Load(const std::string& path, std::string* why);
  // The statement as SQLite runs it.
  std::string Rewrite(const std::string& statement) const;
  // The matches of the "record" rules, in the table's order and then from the left.
  std::vector<std::string> Records(const std::string& statement) const;
  // The names of the statement's first AT list, without their quotes, in order.
  static std::vector<std::string> AtNodes(const std::string& statement);

 private:
  struct Rule {
    std::string kind;
    std::regex pattern;
  };
  std::vector<Rule> rules_;
};

}  // namespace dsdouble
