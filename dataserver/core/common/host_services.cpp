// The data-server host's services, reached through slot 54 of the context block.
#include "qlbcore/host.h"

namespace qlbcore {
namespace {

template <typename Entry>
Entry ServiceEntry(int position) {
  const SQL1_HostServices* host = HostServices();
  if (host == nullptr || host->serviceTable == nullptr) return nullptr;
  return reinterpret_cast<Entry>(host->serviceTable[position]);
}

}  // namespace

const SQL1_HostServices* HostServices() {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  return block != nullptr ? static_cast<const SQL1_HostServices*>(block[SQL1_SLOT_HOST_SERVICES])
                          : nullptr;
}

int32_t HostEnvironment(const char* name, const char** value) {
  auto entry = ServiceEntry<SQL1_HostEnvironmentEntry>(SQL1_HOST_ENVIRONMENT);
  return entry != nullptr ? entry(name, value) : -1;
}

bool HostSettingIs(const char* name, const char* value) {
  auto entry = ServiceEntry<SQL1_HostCompareSettingEntry>(SQL1_HOST_COMPARE_SETTING);
  return entry != nullptr && entry(name, value) == 0;
}

int32_t HostServerInformation(const char* object, SQL1_HostServerInfo** record) {
  auto entry = ServiceEntry<SQL1_HostServerInformationEntry>(SQL1_HOST_SERVER_INFORMATION);
  return entry != nullptr ? entry(object, record, 0) : -1;
}

const char* HostNumberedSetting(int32_t number) {
  auto entry = ServiceEntry<SQL1_HostNumberedSettingEntry>(SQL1_HOST_NUMBERED_SETTING);
  return entry != nullptr ? entry(number) : nullptr;
}

int32_t HostAddCommand(const char* name, int32_t nameLength, int32_t value,
                       SQL1_HostCommandHandler handler) {
  auto entry = ServiceEntry<SQL1_HostAddCommandEntry>(SQL1_HOST_ADD_COMMAND);
  return entry != nullptr ? entry(name, nameLength, value, handler) : -1;
}

int32_t HostRemoveCommand(const char* name, int32_t nameLength) {
  auto entry = ServiceEntry<SQL1_HostRemoveCommandEntry>(SQL1_HOST_REMOVE_COMMAND);
  return entry != nullptr ? entry(name, nameLength) : -1;
}

void HostAccountHeap(GMM1_Handle heap) {
  const SQL1_HostServices* host = HostServices();
  if (host == nullptr || host->secondTable == nullptr) return;
  auto hook =
      reinterpret_cast<SQL1_HostStorageHookEntry>(host->secondTable[SQL1_HOST_STORAGE_HOOK]);
  if (hook != nullptr) hook(heap);
}

}  // namespace qlbcore
