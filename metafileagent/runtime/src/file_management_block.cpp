#include "xdpudp/file_management_block.h"

#include "qfn/bss1.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB filemb_trace = {"file_management_block", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

}  // namespace

FileManagementBlock* QAVP_InitializeFileMB(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  if (anchor->FileManagementBlock != nullptr) return anchor->FileManagementBlock;
  constexpr int size = static_cast<int>(sizeof(FileManagementBlock));
  auto* block = static_cast<FileManagementBlock*>(QAV0_GetStorage(size));
  if (block == nullptr) {
    RUNTIME_ERROR(filemb_trace,
                  "****Error: Unable to allocate FileManagementBlock for length %d bytes\n", size);
    return nullptr;
  }
  BSS1_InitializeLock(&block->lock);
  block->TotalFileThreads = 0;
  block->FileDebug = xdpudp::SettingBeginsWith(xdpudp::settings::kFileDebug, 'Y') ? 1 : 0;
  if (block->FileDebug != 0) RUNTIME_ERROR(filemb_trace, "File DP component debug is active\n");
  anchor->FileManagementBlock = block;
  return block;
}

void QAVP_ReleaseFileMB(DP_Anchor* anchor, FileManagementBlock* block) {
  if (anchor == nullptr || anchor->FileManagementBlock == nullptr || block == nullptr) return;
  anchor->FileManagementBlock = nullptr;
  BSS1_DestroyLock(&block->lock);
  QAV0_FreeStorage(&block);
}

namespace xdpudp {

void CountFileThread(DP_Anchor* anchor, int change) {
  FileManagementBlock* block = anchor != nullptr ? anchor->FileManagementBlock : nullptr;
  if (block == nullptr) return;
  BSS1_GetLock(&block->lock);
  block->TotalFileThreads += change;
  BSS1_ReleaseLock(&block->lock);
}

}  // namespace xdpudp
