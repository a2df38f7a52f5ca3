// URL monitoring in the action code's table of provider rooms.
#pragma once

namespace xdpudp {
// Fills the URL slots of the installed action hooks, keeping the other rooms' slots.
void AddURLmonitoringActionHooks();
}  // namespace xdpudp
