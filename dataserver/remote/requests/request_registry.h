// The registry of this process's live requests: creation registers a request once it is
// complete, destruction unregisters it first and then waits for a visit in progress.
#pragma once

#include "remote_request.h"

namespace qlbreq::requests {

void RegisterLive(RemoteRequest* request);
// After it returns no visit runs on the request and none can begin.
void UnregisterLive(RemoteRequest* request);
// Frees every cursor's retrieval record, under the request's lock.
void FreeAllRetrievals(RemoteRequest& request);

}  // namespace qlbreq::requests
