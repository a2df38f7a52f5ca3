// The file provider's management block: made by the provider environment before the first
// file server starts, released with the anchor's global resources.
#pragma once

struct DP_Anchor;
struct FileManagementBlock;

// The anchor's block, made (counts 0, QAVP_FILE_DEBUG read) when it has none yet; null when
// no storage is left.
FileManagementBlock* QAVP_InitializeFileMB(DP_Anchor* anchor);
// Clears the anchor's field and frees the block, when the anchor still holds one.
void QAVP_ReleaseFileMB(DP_Anchor* anchor, FileManagementBlock* block);

namespace xdpudp {

// The server threads' count in the anchor's block, changed under its lock; no block, no count.
void CountFileThread(DP_Anchor* anchor, int change);

}  // namespace xdpudp
