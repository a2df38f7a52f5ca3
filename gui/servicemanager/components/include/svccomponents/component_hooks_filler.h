// Fills the service manager core's component hooks from the component list and its
// service control: listing the components of the install directories, and starting and
// stopping one of them. The program calls it once, with its table of constructors.
#pragma once

#include "svcbase/component_hooks.h"
#include "svccomponents/service_config_array.h"

namespace svccomponents {

// Each directory of a list is scanned with both server flags as it asks for servers; the
// objects of the last list stay behind the hooks, which find a component by its
// descriptor (or, without one, its service's name).
void FillComponentHooks(ComponentConstructors constructors,
                        svcbase::ComponentHooks* hooks = &svcbase::TheComponentHooks());

svcbase::ComponentView ViewOf(const CServiceConfigObject& object);

}  // namespace svccomponents
