// Autonomous operation: an agent that cannot reach its monitoring server keeps the rows
// of its situations, writes an audit record for each, and delivers the kept rows once the
// server is back. Started from the setting NOVEM_AUTONOMOUS_MODE ("mode,queue,drop").
#pragma once

#include <cstdint>
#include <string>

#include "qgn/request.h"

class AutonomousSituationManager;

// The setting's value as read: operation on, sample sets kept per event situation, and
// whether a full queue drops new sets (else the oldest set is overwritten).
struct AutonomousModeSettings {
  bool enabled = false;
  int32_t queueSize = 512;
  bool drop = false;
};
// Reads a value of NOVEM_AUTONOMOUS_MODE (null: the default "0,0,N"), tracing what it
// cannot take.
AutonomousModeSettings ParseAutonomousMode(const char* value);

// Reads the setting and creates the manager; sets the agent capability 0x4000 when on.
void Novem_initializeAutonomousMode();
// 1 while the manager exists.
int Novem_AutonomousModeRequired();
AutonomousSituationManager* Novem_getAutonomousModeManager();

// The interface data type of a filter's SQL type code.
IntfDtype Novem_SQLtypeToIntfDataType(int sqlType);
// Writes a value as text at buffer + offset (no terminator); the characters written.
int Novem_outputNumericValue(IntfDtype type, char* buffer, int offset, int valueLength,
                             const char* value);
