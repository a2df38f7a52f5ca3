// The script provider's settings block of an anchor.
#pragma once

struct DP_Anchor;
struct ScriptManagementBlock;

// The anchor's block, made on the first call with QAVP_MAXSCRIPT_TIMEOUTS and
// QAVP_SCRIPT_DEBUG read; null (traced) when it cannot be had.
ScriptManagementBlock* QAVP_InitializeScriptMB(DP_Anchor* anchor);

// Takes the block from the anchor, destroys its lock and frees it.
void QAVP_ReleaseScriptMB(DP_Anchor* anchor, ScriptManagementBlock* block);
