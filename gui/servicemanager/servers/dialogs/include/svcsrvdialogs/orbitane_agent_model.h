// Dialog 163, "Orbitane Agent", without widgets: the agent ID that becomes the new
// instance's name and its JVM profiling port.
#pragma once

#include <string>

namespace svcsrvdialogs {

class COrbitaneAgentModel {
 public:
  std::string agentId;
  std::string port = "65535";
  std::string forbidden;  // characters not allowed in an agent ID, the caller's

  enum class Outcome {
    kAccepted,
    kNoAgentId,
    kIllegalAgentId,
    kNoPort,
    kPortNotDigits,
    kPortOutOfRange
  };
  enum class Field { kNone, kAgentId, kPort };
  // OK's checks in their order on the texts as typed.
  Outcome Ok() const;
  static std::string Message(Outcome outcome);
  // The edit that gets the focus after a refusal.
  static Field FieldOf(Outcome outcome);
};

}  // namespace svcsrvdialogs
