// The cursor table: what the rowset layer calls a remote cursor through. Reset and skip
// (slots 14 and 15) reach the server, so a reset and a skip past the buffer work.
#include "remote_cursor.h"
#include "remote_path.h"
#include "remote_request.h"

namespace {

template <typename F>
SQL1_Entry Entry(F function) {
  return reinterpret_cast<SQL1_Entry>(function);
}

}  // namespace

extern "C" {

const RemoteCursorTable RemoteCursorHandlers = {
    kCursorTableSlots,
    {Entry(&badfunc), Entry(&badfunc), Entry(&badfunc), Entry(&badfunc), Entry(&badfunc),
     Entry(&vdm1nbr), Entry(&vdm1ngcc), Entry(&vdm1ngcl), Entry(&badfunc), Entry(&badfunc),
     Entry(&badfunc), Entry(&badfunc), Entry(&badfunc), Entry(&vdm1nrc), Entry(&vdm1nsr),
     Entry(&vdm1nsb), Entry(&vdm1ngca), Entry(&vdm1nsca)}};
const RemoteOpsDescriptor RemoteCursorTableDescriptor = {1, &RemoteCursorHandlers};

}  // extern "C"
