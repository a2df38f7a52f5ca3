// Operator messages of the engine on the agent framework's message table.
#pragma once

// Raises the message: inside an agent process through the framework (0); in the
// engine's own program (QAV0_SetDPstartMode) by starting the framework's message
// command QGNMESG with "-s severity", "-c category" (its first word) and the text as one
// argument, never through a shell: its exit status. -1 when the facility is off
// (QAV_PZL=N), the text is null or the command cannot be started.
int QAV0_JQconsoleMessage(const char* category, const char* severity, const char* text);
