/*
 * Gives the opening states of the location and data choices, and answers 0 or a string number for
 * whether some data kind was chosen.
 */
#include "svcsupport/support_location.h"

namespace svcsupport {

LocationChoice InitialLocation(bool thisComputerAllowed) {
  LocationChoice choice;
  choice.thisComputer = {thisComputerAllowed, thisComputerAllowed};
  choice.differentComputer = {!thisComputerAllowed, true};
  return choice;
}

ChoiceState InitialDataChoice(bool notAvailable) { return {!notAvailable, !notAvailable}; }

int CheckSupportData(bool monitoring, bool portal) {
  return monitoring || portal ? 0 : kNoSupportDataString;
}

}  // namespace svcsupport
