// Whether the host is stopping: the agent framework says so, or the custom-provider
// server has been shut down.
#pragma once

namespace gnxhost {

bool HostShuttingDown();

}  // namespace gnxhost
