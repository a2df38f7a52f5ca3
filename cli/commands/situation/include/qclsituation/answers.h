// The hub's answers as the situation commands read them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qcl::situation {

using Rows = std::vector<std::vector<std::string>>;

// Whether the answer carries the hub's success marker.
bool IsSuccess(const char* response);

// The answer to the query for one situation by name.
enum class Existence { kPresent, kAbsent, kUnreadable, kFailed };
Existence ReadExistence(const char* response);

// Whether the deletes went through: the success marker, or the hub's "Request Failure"
// that carries 79.
bool DeletesDone(const char* response);

// The rows of the first table, columns texts each; none when the answer has no row or
// does not parse.
Rows AnswerRows(const char* response, int columns);

// One node of the walk from a managed system to its hub.
struct Node {
  std::string node, thruNode, nodeType, affinities, product;
};
// None when the answer names no node.
std::optional<Node> ReadNode(const char* response);

// The names of the selected situations that are not history situations ("*SYN"); none
// when the answer is not a success answer.
std::optional<std::vector<std::string>> ActiveSituations(const char* response);

// newwatch and alterwatch: the rows of the answer's first table, each its columns' names
// and texts in order; none when the answer does not parse.
using TaggedRow = std::vector<std::pair<std::string, std::string>>;
std::optional<std::vector<TaggedRow>> TaggedRows(const char* response);

}  // namespace qcl::situation
