// The translator's modes: between the configuration stream on the standard streams and
// an agent's configuration file, its basic settings in the configuration program and the
// account of its service. Each returns the program's exit code.
#pragma once

#include "command_line.h"

namespace qplrunner {

int doConfigGet(const Request& request);
int doConfigPut(const Request& request);
int doRemoveInstance(const Request& request);
int doGetInstance(const Request& request);
int doSetMalvo(const Request& request);

}  // namespace qplrunner
