// The rowset's handler table and the element table of its columns, in slot order.
#include "rowset.h"

namespace {

// Builds the two tables through which the operations of a rowset and of a column are reached by
// slot number. The handlers differ in signature, so each is cast to one common function pointer
// type; a caller must cast the slot back to the handler's own type before calling it, since a call
// through another type is undefined. Slots without a handler are null. VRS11_CreateRowset stores
// the address of the rowset descriptor in each new rowset.
template <typename Handler>
void (*Entry(Handler handler))() {
  return reinterpret_cast<void (*)()>(handler);
}

// Position is the slot, counted from 0: VRS11_DestroyRowset is 4, VRS11_ResetCursor 13,
// VRS11_SetAttributes 17. Dropping a null entry would shift the handlers after it.
void (*const kRowsetEntries[VRS_ROWSET_SLOTS])() = {nullptr,
                                                    Entry(VRS11_QueryRowset),
                                                    Entry(VRS11_GetRow),
                                                    Entry(VRS11_RowsetReady),
                                                    Entry(VRS11_DestroyRowset),
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    Entry(VRS11_ResetCursor),
                                                    Entry(VRS11_SkipRows),
                                                    nullptr,
                                                    Entry(VRS11_GetAttributes),
                                                    Entry(VRS11_SetAttributes),
                                                    nullptr};
const VRS_RowsetTable kRowsetTable = {VRS_ROWSET_SLOTS, kRowsetEntries};

// Slot 1 alone has a handler here.
const VRS_ElementTable kElementTable = {VRS_ELEMENT_SLOTS,
                                        {nullptr, Entry(VRS11_GetElementValue), nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

extern "C" {

const VRS_OpsDescriptor VRS_RowsetOps = {1, &kRowsetTable};
const VRS_ElementDescriptor VRS_ColumnElement = {{1, 0x82, 0, 0, 0}, &kElementTable};

}  // extern "C"
