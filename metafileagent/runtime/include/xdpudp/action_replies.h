// The link's messages for actions and reports: the action status and result (0x1050),
// the report re-drive (0x1070) and the demand report option (0x1080).
#pragma once

#include <cstdint>

struct DCHcomm;
struct ActionEntry;
struct SourceEntry;

// 0x1050 with the ActionID and the status only (nothing for ActionID 0).
void QAVP_SendProvideActionStatus(DCHcomm* comm, int32_t* actionID, int32_t* status, int noWait);
// 0x1050 with ActionID, ActionStatus and, when set, ActionResult, which is freed after;
// nothing for ActionID 0 or during shutdown.
void QAVP_SendProvideActionResult(DCHcomm* comm, ActionEntry* entry);
// 0x1070 with the source's Handle and the ActionID.
void QAVP_RedriveReportRequest(DCHcomm* comm, SourceEntry* source, int32_t actionID);
// 0x1080 with the source's demand report option, application, table and subnode; on
// status 0 stores REPORT_REQUEST_EXPIRATION in the source's ODBC monitor entry and moves
// the source to DemandReportResult.
void QAVP_SetDemandReportOption(DCHcomm* comm, SourceEntry* source);
