// Client links: handles to destinations resolved once, through which a
// client opens circuits again and again. A link is a resource handle, so a
// stale or foreign handle is refused instead of followed.
#include <cstring>

#include "endpoints.h"
#include "qfn/res1.h"

using namespace qtr;

namespace {

// An unbound link whose element a call still holds has expired; any other handle is bad.
QTR1_stc_t LinkRefusal(int used) {
  return used == RES1_STATUS_DESTROYED ? QTR1_STC_EXPIREDLINKHANDLE : QTR1_STC_BADLINKHANDLE;
}

}  // namespace

extern "C" QTR1_stc_t QTR1_LinkBind(uint32_t* link, const QTR1_address_t* address,
                                    uint32_t length) {
  RAS1_FUNCTION("QTR");
  *link = 0;
  SDB* sdb = LocateSDB(true);
  BLE* destination = nullptr;
  QTR1_stc_t status = NewBLE(&destination, address, length, kInternalizeOpen);
  if (status != QTR1_STC_OK) return status;
  RES1_Handle handle = 0;
  if (RES1_Create(&handle, sdb->ble_class, 0, destination) != 0) {
    DeleteBLE(destination);
    return QTR1_STC_NOMEMORY;
  }
  destination->handle = handle;
  constexpr uint32_t kLinkTrace = RAS1_ERROR | RAS1_FLOW | RAS1_REPORT;
  if ((RAS1_LEVEL() & kLinkTrace) == kLinkTrace)
    TraceDumpf(&RAS1__EPB_, __LINE__, destination->address.native,
               destination->address.descriptor.length, "link: %08X", handle);
  // The handle's own hold stands for the link; the unbind destroys the handle,
  // and the destructor runs when the last hold goes.
  *link = handle;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_LinkCall(QTR1_ccb_t** circuit, uint32_t link, uint32_t config) {
  RAS1_FUNCTION("QTR");
  *circuit = nullptr;
  SDB* sdb = LocateSDB(true);
  void* object = nullptr;
  if (int used = RES1_Use(link, sdb->ble_class, &object); used != 0)
    return QTR0_Code(&RAS1__EPB_, __LINE__, LinkRefusal(used), 0);
  auto* destination = static_cast<BLE*>(object);
  QTR1_stc_t status;
  if (destination->handle != link) {
    status = QTR1_STC_EXPIREDLINKHANDLE;
    if ((RAS1_LEVEL() & (RAS1_ERROR | RAS1_REPORT)) == (RAS1_ERROR | RAS1_REPORT))
      QTR0_Code(&RAS1__EPB_, __LINE__, status, 0);
  } else {
    CCB* ccb = nullptr;
    status = CallBLE(&ccb, destination, config);
    *circuit = ccb;
  }
  RES1_Drop(link);
  return status;
}

extern "C" QTR1_stc_t QTR1_LinkUnbind(uint32_t link) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  void* object = nullptr;
  if (int used = RES1_Use(link, sdb->ble_class, &object); used != 0)
    return QTR0_Code(&RAS1__EPB_, __LINE__, LinkRefusal(used), 0);
  auto* destination = static_cast<BLE*>(object);
  // The handle field decides between a live and an expired link.
  bool expired = destination->handle.exchange(0) == 0;
  if (expired) {
    RES1_Drop(link);
    return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_EXPIREDLINKHANDLE, 0);
  }
  RES1_Destroy(link);  // no new call finds it; calls under way keep it
  RES1_Drop(link);     // the link's own hold
  RES1_Drop(link);     // this call's hold
  return QTR1_STC_OK;
}
