// Statement execution: plans prepared, the request made with the directives' settings,
// samples opened with their parameter sets, waited for, fetched and printed; requests
// kept under $SETUP.
#pragma once

#include <cstdint>

#include "driver_context.h"
#include "qlbcore/sqlda.h"

namespace qlbtool {

// Runs the collected statement (plan ctx.planIndex of the request).
int32_t ExecuteStatement(DriverContext& ctx, const char* text, size_t length);

// Binds the next parameter set to the input columns: 0, or the binder's failure.
int32_t BindParameters(DriverContext& ctx, SQL1_Sqlda* input);

// Drops a persistent request and its plans: the status of its last plan drop.
int32_t TeardownRequest(DriverContext& ctx, std::list<PersistentRequest>::iterator entry);
// Drops every persistent request.
void DropPersistentRequests(DriverContext& ctx);

// Whether a status ends the repetition of a request.
bool TerminalStatus(int32_t status);

}  // namespace qlbtool
