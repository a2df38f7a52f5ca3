// The take-action command "thresh:<override XML>" and the re-application of overrides to
// the running requests of the situation it named last.
#pragma once

class TableManager;
class VexoAutomationCapsule;
class vexo;

long configThreshCallback(VexoAutomationCapsule* capsule);
// Each answers 0 to go on, 1 when given no object.
int threshRemoteMgrCallback(void* context, TableManager* manager);
int threshTableMgrCallback(void* context, vexo* request);
