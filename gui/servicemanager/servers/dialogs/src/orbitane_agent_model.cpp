/*
 * Checks an agent ID and a profiling port without changing either text. Ok stops at the first
 * failure, agent ID before port, and its outcome feeds both Message and FieldOf. An accepted
 * outcome gives an empty message and no field.
 */
#include "svcsrvdialogs/orbitane_agent_model.h"

#include "svccomponents/descriptor_file.h"
#include "svcsrvdialogs/field_checks.h"

namespace svcsrvdialogs {

COrbitaneAgentModel::Outcome COrbitaneAgentModel::Ok() const {
  if (agentId.empty()) return Outcome::kNoAgentId;
  // An empty forbidden set matches nothing, which leaves just the two reserved names to refuse.
  if (agentId.find_first_of(forbidden) != std::string::npos ||
      svccomponents::SameText(agentId, "PRIMARY") || svccomponents::SameText(agentId, "TEMPLATE"))
    return Outcome::kIllegalAgentId;
  // Must precede the digit check, which an empty text passes.
  if (port.empty()) return Outcome::kNoPort;
  if (!IsAllDigits(port)) return Outcome::kPortNotDigits;
  // Digits are certain by now, as PortValue needs; "0" and "65535" pass, "65536" does not.
  if (PortValue(port) > 65535) return Outcome::kPortOutOfRange;
  return Outcome::kAccepted;
}

std::string COrbitaneAgentModel::Message(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNoAgentId:
      return "The Agent ID cannot be blank.";
    case Outcome::kIllegalAgentId:
      return "The Agent ID contains at least one illegal character.";
    case Outcome::kNoPort:
      return "The JVMProfilingPort cannot be blank.";
    case Outcome::kPortNotDigits:
      return "The JVMProfilingPort must be a positive integer less than 65535.";
    case Outcome::kPortOutOfRange:
      return "The JVMProfilingPort must be a positive integer between 0 and 65535.";
    case Outcome::kAccepted:
      break;
  }
  return {};
}

COrbitaneAgentModel::Field COrbitaneAgentModel::FieldOf(Outcome outcome) {
  if (outcome == Outcome::kAccepted) return Field::kNone;
  if (outcome == Outcome::kNoAgentId || outcome == Outcome::kIllegalAgentId) return Field::kAgentId;
  return Field::kPort;
}

}  // namespace svcsrvdialogs
