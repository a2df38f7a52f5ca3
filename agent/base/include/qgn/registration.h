// The RPC registration table: what a process serves (families and ports, objects,
// interfaces with their stubs and managers, location-broker entries), loaded into the
// RPC runtime in one step and withdrawn at shutdown.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "qgn/locks.h"
#include "qrp/qrp.h"

inline constexpr uint32_t JQRA_REG_OPTION1 = 0x210100C8;
inline constexpr uint32_t JQRA_REG_OPTION2 = 0x210100C9;
inline constexpr uint32_t JQRA_REG_LBFLAG = 0x210100CA;
inline constexpr uint32_t JQRA_REG_TYPE = 0x210100CC;
inline constexpr uint32_t JQRA_REG_NO_SPEC = 0x210100CD;
inline constexpr uint32_t JQRA_REG_ANNOTATION = 0x210100CE;
inline constexpr uint32_t JQRA_REG_NO_STUBS = 0x210100CF;
inline constexpr uint32_t JQRA_REG_NO_EPV = 0x210100D0;
inline constexpr uint32_t JQRA_REG_CHECK_FAULT = 0x210100D1;
inline constexpr uint32_t JQRA_REG_STORAGE = 0x210100D2;
inline constexpr uint32_t JQRA_REG_DUPLICATE_IF = 0x210100D4;
inline constexpr uint32_t JQRA_REG_DUPLICATE_FAMILY = 0x210100D5;
inline constexpr uint32_t JQRA_REG_NOT_FOUND = 0x210100D6;
inline constexpr uint32_t JQRA_REG_LOAD_FAULT = 0x210100D7;
inline constexpr uint32_t JQRA_REG_UNLOAD_FAULT = 0x210100D8;
inline constexpr uint32_t JQRA_REG_NOT_BOUND = 0x210100D9;
inline constexpr uint32_t JQRA_REG_BOUND = 0x210100DA;
inline constexpr uint32_t JQRA_REG_NO_SOCKETS = 0x210100DB;

inline constexpr uint32_t JQRA_LB_NONE = 65535;  // no location-broker entry
inline constexpr uint32_t JQRA_FAMILY_IP = 2;
inline constexpr uint32_t JQRA_FAMILY_IP_PIPE = 34;
inline constexpr uint32_t JQRA_ADDRESS_SIZE = 104;

// A location-broker entry.
struct lb__entry_t {
  uuid__t object;
  uuid__t type;
  uuid__t interface;
  uint32_t flags;
  char annotation[64];
  uint32_t addressLength;
  uint8_t address[JQRA_ADDRESS_SIZE];
};

// What the table needs of the RPC runtime and the location brokers. The default is the
// runtime this library is built with; the brokers have no default (a registration that
// asks for a broker entry then fails its load with QRP1_STC_SERVER_UNAVAILABLE).
struct JQRA_RegRuntime {
  void (*registerObject)(const uuid__t* object, const uuid__t* type, status__t* status);
  void (*registerMgr)(const uuid__t* type, const rpc__if_spec_t* spec, rpc__server_epv_t stubs,
                      const void* epv, status__t* status);
  void (*unregister)(const rpc__if_spec_t* spec, status__t* status);
  void (*useFamily)(uint32_t family, uint8_t* address, uint32_t* length, status__t* status);
  // Opens the family on the given port (the interface record holds it too where the family
  // has a slot there).
  void (*useFamilyWk)(uint32_t family, const rpc__if_spec_t* spec, uint16_t port,
                      uint8_t* address, uint32_t* length, status__t* status);
  uint32_t (*inqPort)(const uint8_t* address, uint32_t length, status__t* status);
  void (*toNumericName)(const uint8_t* address, uint32_t length, char* name,
                        uint32_t* nameLength, uint32_t* port, status__t* status);
  void (*inqBinding)(handle_t handle, uint8_t* address, uint32_t* length, status__t* status);
  uint8_t (*sameNetwork)(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);
  void (*lbRegister)(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                     uint32_t flags, const char* annotation, const uint8_t* address,
                     uint32_t length, lb__entry_t* entry, status__t* status);
  void (*lbUnregister)(const lb__entry_t* entry, status__t* status);
};
const JQRA_RegRuntime* JQRA_DefaultRegRuntime();

class JQRA_reg_base {
 public:
  explicit JQRA_reg_base(const JQRA_RegRuntime* runtime = JQRA_DefaultRegRuntime());
  ~JQRA_reg_base();
  JQRA_reg_base(const JQRA_reg_base&) = delete;
  JQRA_reg_base& operator=(const JQRA_reg_base&) = delete;

  uint32_t Register(const uuid__t* object, const uuid__t* type, rpc__if_spec_t* spec,
                    rpc__server_epv_t stubs, const void* epv, const char* annotation,
                    uint32_t option1, uint32_t option2, uint32_t lbFlag, uint32_t* status);
  void Unregister(uint32_t id, uint32_t* status);
  void AddFamily(uint32_t family, uint32_t port, uint32_t range, uint32_t* status);
  void AddFamilyAddress(const uint8_t* address, uint32_t length, uint32_t* status);
  void RemoveFamily(uint32_t family, uint32_t port, uint32_t* status);
  void Load(uint32_t* status);
  void Unload(uint32_t* status);
  uint32_t GetPort(uint32_t family, uint32_t* status);
  uint32_t GetBindingPort(handle_t handle, uint32_t* status);
  const char* GetSocket(uint32_t family);

  size_t Families() const { return families_.size(); }
  size_t BrokerEntries() const { return brokers_.size(); }

 private:
  struct Type;
  struct Object;
  struct Interface;
  struct Registration;
  struct Family;

  uint32_t Check(const Registration& r) const;
  void Release(Registration* r);
  uint32_t Bind(Family* f, const uint8_t* address, uint32_t length, uint16_t wellKnown);
  void RegisterWellKnownPort(Family* f, uint8_t* address, uint32_t* length, uint32_t* status);
  void RegisterWellKnownIPPipePort(Family* f, uint8_t* address, uint32_t* length,
                                   uint32_t* status);
  uint32_t LoadSteps();

  const JQRA_RegRuntime* runtime_;
  uint32_t lastId_ = 0;
  std::list<std::unique_ptr<Type>> types_;
  std::list<std::unique_ptr<Object>> objects_;
  std::list<std::unique_ptr<Interface>> interfaces_;
  std::list<std::unique_ptr<Registration>> registrations_;
  std::list<std::unique_ptr<Family>> families_;
  std::list<lb__entry_t> brokers_;
  Vexo_Lock lock_;
};

// The process's table, created by the first recording call.
uint32_t JQRA_register_agent(const uuid__t* object, const uuid__t* type, rpc__if_spec_t* spec,
                             rpc__server_epv_t stubs, const void* epv, const char* annotation,
                             uint32_t option1, uint32_t option2, uint32_t lbFlag,
                             uint32_t* status);
void JQRA_unregister_agent(uint32_t id, uint32_t* status);
void JQRA_reg_add_family(uint32_t family, uint32_t* status);
void JQRA_reg_add_family_port(uint32_t family, uint32_t port, uint32_t range, uint32_t* status);
void JQRA_reg_add_family_address(const uint8_t* address, uint32_t length, uint32_t* status);
void JQRA_reg_load(uint32_t* status);
void JQRA_reg_unload(uint32_t* status);
uint32_t JQRA_reg_get_port(uint32_t family, uint32_t* status);
uint32_t JQRA_reg_get_binding_port(handle_t handle, uint32_t* status);
const char* JQRA_reg_get_socket(uint32_t family);
