// What a joined situation does with a decided pass: send each part's rows through that
// part's own action, or run the situation's command once per row of the driving part.
#pragma once

class DispatchMultipleMaster;

class JoinedCombiner {
 public:
  virtual ~JoinedCombiner() = default;
  virtual int Dispatch() = 0;
};

// Generic combiner: every part gets its ordinary action.
JoinedCombiner* CreateGenericCombiner(DispatchMultipleMaster* master);
// Automation combiner: the command runs with values from all parts.
JoinedCombiner* CreateAutomationCombiner(DispatchMultipleMaster* master);
