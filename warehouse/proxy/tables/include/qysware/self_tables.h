// The nine self-monitoring tables of application "QYS" that the proxy offers as an agent.
// Their rows come from the self-statistics object's samples; the last-error table also
// pushes each newly recorded error to its event requests.
#pragma once

#include <cstdint>

uint32_t LoadQYSCONFAgent();
uint32_t LoadQYSWORKQAgent();
uint32_t LoadQYSRPCSAgent();
uint32_t LoadQYSRGADLSTAgent();
uint32_t LoadQYSSRVLSTAgent();
uint32_t LoadQYSDBINFOAgent();
uint32_t LoadQYSLOADSTAgent();
// Also connects the self-statistics object's new errors to the table's event push.
uint32_t LoadQYSLASTERRAgent();
uint32_t LoadQYSNODELSTAgent();

// Offers rows to every event request of the last-error table; 0 before it is loaded.
int QYSLASTERR_EventArrived(char* rows, int count);
