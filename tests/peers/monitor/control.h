// The double's control language, one command a line:
//
//   start  NODE SITUATION APPLICATION TABLE INTERVAL_MS INSTRUCTIONS [THRESHOLD ...]
//   start0 NODE SITUATION APPLICATION TABLE INTERVAL_MS INSTRUCTIONS [THRESHOLD ...]
//   report NODE APPLICATION TABLE INSTRUCTIONS [THRESHOLD ...]
//   stop   PROXY_ID
//   compare NODE
//   agent  NODE HOST PORT        an agent that did not register here, at that ip.udp address
//   halt   NODE PROXY_ID AGENT_ID  a stop for a request this double did not start
//   deploy NODE FILE DESTINATION [CHUNKS_PER_CALL]  the local FILE into the agent's depot
//   quit
//
// start sends the instructions in transmitted form (agent operation 2),
// start0 as a character array (operation 0); both start an interval
// situation. report starts a demand request. Words are separated by blanks;
// a word in double quotes may hold blanks, \" and \\. INSTRUCTIONS "-" sends
// none, "" an empty text. A THRESHOLD is COLUMN:OP:VALUE with OP one of EQ,
// NE, GE, LE, LT, GT; the value is text. Blank lines and lines starting with
// "#" are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent_interface.h"

namespace monitor {

struct ControlCommand {
  enum Kind {
    kNone,
    kStart,
    kStartClassic,
    kReport,
    kStop,
    kCompare,
    kAgent,
    kHalt,
    kDeploy,
    kQuit
  };
  Kind kind = kNone;
  std::string node;
  StartRequest start;     // start, start0, report
  uint32_t proxy_id = 0;  // stop, halt
  uint32_t agent_id = 0;  // halt
  std::string host;       // agent
  uint32_t port = 0;      // agent
  std::string file;       // deploy: the local file
  std::string destination;        // deploy: its path below the depot
  uint32_t chunks_per_call = 16;  // deploy
};

// Splits a line into words; false with a reason on an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);
bool ParseThreshold(const std::string& word, Threshold* threshold, std::string* error);
// False with a reason when the line is not a command.
bool ParseCommand(const std::string& line, ControlCommand* command, std::string* error);

}  // namespace monitor
