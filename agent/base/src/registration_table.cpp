// The RPC registration table.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/registration.h"

struct JQRA_reg_base::Type {
  uuid__t type;
  const void* epv;
  uint32_t count;
};

struct JQRA_reg_base::Object {
  uuid__t object;
  Type* type;
  uint32_t count;
};

struct JQRA_reg_base::Interface {
  rpc__if_spec_t* spec;
  rpc__server_epv_t stubs;
  uint32_t count;
};

struct JQRA_reg_base::Registration {
  uint32_t id;
  Object* object;
  Type* type;
  Interface* iface;
  std::string annotation;
  bool hasAnnotation;
  uint32_t option1;
  uint32_t option2;
  uint32_t lbFlag;
};

struct JQRA_reg_base::Family {
  uint32_t family;
  uint32_t port;
  uint32_t range;
  uint32_t addressLength = 0;  // 0 until bound
  uint8_t address[JQRA_ADDRESS_SIZE] = {};
  uint16_t wellKnown = 0;
  char boundName[102] = {};
};

namespace {

constexpr size_t kMaxAnnotation = 63;

template <typename T, typename P>
T* Find(std::list<std::unique_ptr<T>>& list, P predicate) {
  for (auto& item : list) {
    if (predicate(*item)) return item.get();
  }
  return nullptr;
}

template <typename T>
void Erase(std::list<std::unique_ptr<T>>& list, const T* item) {
  list.remove_if([item](const std::unique_ptr<T>& p) { return p.get() == item; });
}

bool SameUuid(const uuid__t& a, const uuid__t& b) { return memcmp(&a, &b, sizeof a) == 0; }

uint16_t SpecPort(const rpc__if_spec_t* spec, uint32_t family) {
  return family < 32 ? spec->port[family] : 0;
}

void SetSpecPort(rpc__if_spec_t* spec, uint32_t family, uint16_t port) {
  // The interface record has a slot for families below 32 only.
  if (family < 32) spec->port[family] = port;
}

uint16_t AddressFamily(const uint8_t* address) {
  uint16_t family = 0;
  memcpy(&family, address, sizeof family);
  return family;
}

}  // namespace

JQRA_reg_base::JQRA_reg_base(const JQRA_RegRuntime* runtime) : runtime_(runtime) {}

JQRA_reg_base::~JQRA_reg_base() {
  uint32_t status = 0;
  PFM1_Run([&] { Unload(&status); });
  Vexo_LockMutex guard(&lock_);
  registrations_.clear();
  interfaces_.clear();
  objects_.clear();
  types_.clear();
  families_.clear();
}

// ---- Registrations --------------------------------------------------------------------------

uint32_t JQRA_reg_base::Check(const Registration& r) const {
  if (r.option1 != 0) return JQRA_REG_OPTION1;
  if (r.option2 != 0) return JQRA_REG_OPTION2;
  if (r.lbFlag != 0 && r.lbFlag != 1 && r.lbFlag != JQRA_LB_NONE) return JQRA_REG_LBFLAG;
  if (r.object->type != r.type) return JQRA_REG_TYPE;
  if (!r.hasAnnotation || r.annotation.size() > kMaxAnnotation) return JQRA_REG_ANNOTATION;
  if (r.iface->spec == nullptr) return JQRA_REG_NO_SPEC;
  if (r.iface->stubs == nullptr) return JQRA_REG_NO_STUBS;
  if (r.type->epv == nullptr) return JQRA_REG_NO_EPV;
  return 0;
}

// Drops the registration's uses of its records and the registration itself.
void JQRA_reg_base::Release(Registration* r) {
  if (r->object != nullptr && --r->object->count == 0) Erase(objects_, r->object);
  if (r->iface != nullptr && --r->iface->count == 0) Erase(interfaces_, r->iface);
  if (r->type != nullptr && (r->type->count <= 1)) {
    Erase(types_, r->type);
  } else if (r->type != nullptr) {
    --r->type->count;
  }
  Erase(registrations_, r);
}

uint32_t JQRA_reg_base::Register(const uuid__t* object, const uuid__t* type, rpc__if_spec_t* spec,
                                 rpc__server_epv_t stubs, const void* epv, const char* annotation,
                                 uint32_t option1, uint32_t option2, uint32_t lbFlag,
                                 uint32_t* status) {
  RAS1_FUNCTION("QGN");
  Vexo_LockMutex guard(&lock_);
  *status = 0;
  uint32_t id = 0;
  uint32_t fault = 0;
  try {
    fault = PFM1_Run([&] {
      types_.push_back(std::make_unique<Type>(Type{*type, epv, 0}));
      Type* newType = types_.back().get();

      Interface* iface = Find(interfaces_, [&](const Interface& i) {
        return i.spec == spec || i.stubs == stubs ||
               (spec != nullptr && i.spec != nullptr && SameUuid(i.spec->id, spec->id));
      });
      if (iface != nullptr) {
        bool used = Find(registrations_, [&](const Registration& r) { return r.iface == iface; });
        if (used) {
          Erase(types_, newType);
          *status = JQRA_REG_DUPLICATE_IF;
          return;
        }
        ++iface->count;
      } else {
        interfaces_.push_back(std::make_unique<Interface>(Interface{spec, stubs, 1}));
        iface = interfaces_.back().get();
      }

      Object* obj = Find(objects_, [&](const Object& o) {
        return SameUuid(o.object, *object) && SameUuid(o.type->type, *type);
      });
      if (obj != nullptr) {
        ++obj->count;
      } else {
        objects_.push_back(std::make_unique<Object>(Object{*object, newType, 1}));
        obj = objects_.back().get();
        ++newType->count;
      }

      auto r = std::make_unique<Registration>();
      r->id = ++lastId_;
      r->object = obj;
      r->type = newType;
      r->iface = iface;
      r->hasAnnotation = annotation != nullptr;
      if (annotation != nullptr) r->annotation.assign(annotation, strnlen(annotation, kMaxAnnotation + 1));
      r->option1 = option1;
      r->option2 = option2;
      r->lbFlag = lbFlag;
      registrations_.push_back(std::move(r));
      Registration* reg = registrations_.back().get();

      uint32_t check = 0;
      if (PFM1_Run([&] { check = Check(*reg); }) != 0) check = JQRA_REG_CHECK_FAULT;
      if (check != 0) {
        *status = check;
        if (PFM1_Run([&] { Release(reg); }) != 0) PFM1__Raise(JQRA_REG_STORAGE);
        return;
      }
      id = reg->id;
    });
  } catch (const std::bad_alloc&) {
    fault = JQRA_REG_STORAGE;
  }
  if (fault != 0) {
    *status = JQRA_REG_STORAGE;
    RAS1_RETURN(0u);
  }
  RAS1_RETURN(*status == 0 ? id : 0u);
}

void JQRA_reg_base::Unregister(uint32_t id, uint32_t* status) {
  Vexo_LockMutex guard(&lock_);
  Registration* r = Find(registrations_, [id](const Registration& x) { return x.id == id; });
  if (r == nullptr) {
    *status = JQRA_REG_NOT_FOUND;
    return;
  }
  Release(r);
  *status = 0;
}

// ---- Families -------------------------------------------------------------------------------

void JQRA_reg_base::AddFamily(uint32_t family, uint32_t port, uint32_t range, uint32_t* status) {
  if (Find(families_, [&](const Family& f) { return f.family == family && f.port == port; })) {
    *status = JQRA_REG_DUPLICATE_FAMILY;
    return;
  }
  auto f = std::make_unique<Family>();
  f->family = family;
  f->port = port;
  f->range = range;
  families_.push_back(std::move(f));
  *status = 0;
}

void JQRA_reg_base::AddFamilyAddress(const uint8_t* address, uint32_t length, uint32_t* status) {
  if (length > JQRA_ADDRESS_SIZE) {
    *status = JQRA_REG_NOT_BOUND;
    return;
  }
  uint32_t port = runtime_->inqPort(address, length, status);
  if (*status != 0) return;
  AddFamily(AddressFamily(address), port, 1, status);
  if (*status != 0) return;
  memcpy(families_.back()->address, address, length);
}

void JQRA_reg_base::RemoveFamily(uint32_t family, uint32_t port, uint32_t* status) {
  Family* f = Find(families_, [&](const Family& x) { return x.family == family && x.port == port; });
  if (f == nullptr) {
    *status = JQRA_REG_NOT_FOUND;
    return;
  }
  Erase(families_, f);
  *status = 0;
}

uint32_t JQRA_reg_base::Bind(Family* f, const uint8_t* address, uint32_t length,
                             uint16_t wellKnown) {
  if (f->addressLength != 0 || AddressFamily(address) != f->family) return JQRA_REG_BOUND;
  if (length > JQRA_ADDRESS_SIZE) return JQRA_REG_NOT_BOUND;
  f->addressLength = length;
  memcpy(f->address, address, length);
  f->wellKnown = wellKnown;
  char host[101] = {};
  uint32_t hostLength = sizeof host - 1;
  uint32_t port = 0;
  status__t st = 0;
  runtime_->toNumericName(address, length, host, &hostLength, &port, &st);
  if (st == 0) {
    host[hostLength < sizeof host ? hostLength : sizeof host - 1] = '\0';
    f->port = port;
    char name[sizeof host + 16];
    snprintf(name, sizeof name, "%s[%u]", host, port);
    // At most 101 characters are kept.
    strncpy(f->boundName, name, sizeof f->boundName - 1);
  }
  return 0;
}

void JQRA_reg_base::RegisterWellKnownPort(Family* f, uint8_t* address, uint32_t* length,
                                          uint32_t* status) {
  RAS1_DECLARE("QGN");
  uint16_t first = static_cast<uint16_t>(f->port);
  for (auto& iface : interfaces_) {
    *status = 1;
    uint16_t port = first;
    // One attempt at the first port even with a range of 0.
    for (uint32_t tried = 0; *status != 0 && (tried == 0 || tried < f->range); ++tried) {
      SetSpecPort(iface->spec, f->family, port);
      *length = JQRA_ADDRESS_SIZE;
      runtime_->useFamilyWk(f->family, iface->spec, port, address, length, status);
      RAS1_TRACE(RAS1_DETAIL, "Use family %d, port %d, status = %d", f->family, port, *status);
      port = static_cast<uint16_t>(port + 1);
    }
    if (*status != 0) {
      SetSpecPort(iface->spec, f->family, 0);
      *length = JQRA_ADDRESS_SIZE;
      runtime_->useFamily(f->family, address, length, status);
    }
  }
}

void JQRA_reg_base::RegisterWellKnownIPPipePort(Family* f, uint8_t* address, uint32_t* length,
                                                uint32_t* status) {
  RAS1_DECLARE("QGN");
  *status = 2;
  if (interfaces_.empty()) return;
  rpc__if_spec_t* spec = interfaces_.front()->spec;
  uint16_t candidate = static_cast<uint16_t>((f->port | 0x0FFF) + 0x1000);
  for (int attempt = 0; attempt < 15 && *status != 0; ++attempt) {
    SetSpecPort(spec, f->family, candidate);
    *length = JQRA_ADDRESS_SIZE;
    runtime_->useFamilyWk(f->family, spec, candidate, address, length, status);
    RAS1_TRACE(RAS1_DETAIL, "Use family %d, port %d, status = %x", f->family, candidate, *status);
    candidate = static_cast<uint16_t>(candidate + 0x1000);
  }
  if (*status != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Use a default ip.pipe port.");
    *length = JQRA_ADDRESS_SIZE;
    runtime_->useFamily(f->family, address, length, status);
  }
}

// ---- Load and unload ----------------------------------------------------------------------------

uint32_t JQRA_reg_base::LoadSteps() {
  RAS1_DECLARE("QGN");
  if (registrations_.empty()) return JQRA_REG_NOT_FOUND;
  uint32_t status = 0;
  for (auto& o : objects_) {
    runtime_->registerObject(&o->object, &o->type->type, &status);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Load for Object %p failed.\n", static_cast<void*>(o.get()));
      return status;
    }
  }
  for (auto& r : registrations_) {
    runtime_->registerMgr(&r->type->type, r->iface->spec, r->iface->stubs, r->type->epv, &status);
    RAS1_TRACE(RAS1_DETAIL, status == 0 ? "rpc__register_mgr call succeeded.\n"
                                        : "rpc__register_mgr call failed.\n");
    if (status != 0) return status;
  }
  for (auto it = families_.begin(); it != families_.end();) {
    Family* f = it->get();
    auto next = std::next(it);
    uint8_t address[JQRA_ADDRESS_SIZE] = {};
    memcpy(address, f->address, sizeof address);
    uint32_t length = JQRA_ADDRESS_SIZE;
    uint32_t st = 0;
    uint16_t wellKnown = 0;
    if (f->port == 0) {
      runtime_->useFamily(f->family, address, &length, &st);
      if (st != 0) RAS1_TRACE(RAS1_ERROR, "Use family failed, family=%d, st=%x", f->family, st);
    } else {
      wellKnown = 1;
      if (f->family == JQRA_FAMILY_IP_PIPE) {
        RegisterWellKnownIPPipePort(f, address, &length, &st);
      } else {
        RegisterWellKnownPort(f, address, &length, &st);
      }
    }
    if (st == 0) {
      status = Bind(f, address, length, wellKnown);
      if (status != 0) return status;
    } else {
      families_.erase(it);
    }
    it = next;
  }
  for (auto& r : registrations_) {
    if (r->lbFlag == JQRA_LB_NONE) {
      RAS1_TRACE(RAS1_DETAIL, "Load() for lb__register skipped!\n");
      continue;
    }
    if (families_.empty()) {
      RAS1_TRACE(RAS1_ERROR, "No sockets found to register on.");
      return JQRA_REG_NO_SOCKETS;
    }
    for (auto& f : families_) {
      if (f->addressLength == 0 || SpecPort(r->iface->spec, f->family) != 0 || f->wellKnown) {
        continue;
      }
      lb__entry_t entry{};
      if (runtime_->lbRegister == nullptr) {
        status = QRP1_STC_SERVER_UNAVAILABLE;
      } else {
        runtime_->lbRegister(&r->object->object, &r->type->type, &r->iface->spec->id, r->lbFlag,
                             r->annotation.c_str(), f->address, f->addressLength, &entry,
                             &status);
      }
      RAS1_TRACE(RAS1_DETAIL, status == 0 ? "lb__register call succeeded.\n"
                                          : "lb__register call failed.\n");
      if (status != 0) return status;
      brokers_.push_back(entry);
    }
  }
  return 0;
}

void JQRA_reg_base::Load(uint32_t* status) {
  RAS1_FUNCTION("QGN");
  Vexo_LockMutex guard(&lock_);
  uint32_t result = 0;
  uint32_t fault = PFM1_Run([&] { result = LoadSteps(); });
  if (fault != 0) {
    RAS1_TRACE(RAS1_ERROR, "Signal caught during Load().\n");
    *status = JQRA_REG_LOAD_FAULT;
    PFM1__Raise(JQRA_REG_LOAD_FAULT);
  }
  *status = result;
}

void JQRA_reg_base::Unload(uint32_t* status) {
  Vexo_LockMutex guard(&lock_);
  *status = 0;
  uint32_t fault = PFM1_Run([&] {
    while (!brokers_.empty()) {
      runtime_->lbUnregister != nullptr ? runtime_->lbUnregister(&brokers_.front(), status)
                                        : void(*status = QRP1_STC_SERVER_UNAVAILABLE);
      if (*status != 0) return;
      brokers_.pop_front();
    }
    for (auto& i : interfaces_) {
      runtime_->unregister(i->spec, status);
      if (*status != 0) return;
    }
  });
  if (fault != 0) {
    *status = JQRA_REG_UNLOAD_FAULT;
    PFM1__Raise(JQRA_REG_UNLOAD_FAULT);
  }
}

// ---- Lookups ------------------------------------------------------------------------------------

uint32_t JQRA_reg_base::GetPort(uint32_t family, uint32_t* status) {
  Family* f = Find(families_, [family](const Family& x) { return x.family == family; });
  *status = f != nullptr ? 0 : JQRA_REG_NOT_BOUND;
  return f != nullptr ? f->port : 0;
}

uint32_t JQRA_reg_base::GetBindingPort(handle_t handle, uint32_t* status) {
  uint8_t address[JQRA_ADDRESS_SIZE] = {};
  uint32_t length = sizeof address;
  runtime_->inqBinding(handle, address, &length, status);
  if (*status == 0) {
    for (auto& f : families_) {
      if (f->addressLength != 0 &&
          runtime_->sameNetwork(f->address, f->addressLength, address, length)) {
        return f->port;
      }
    }
  }
  *status = JQRA_REG_NOT_BOUND;
  return 0;
}

const char* JQRA_reg_base::GetSocket(uint32_t family) {
  Family* f = Find(families_, [family](const Family& x) { return x.family == family; });
  return f != nullptr ? f->boundName : nullptr;
}

// ---- The process's table --------------------------------------------------------------------------

namespace {

int32_t g_tableGate = 0;
std::atomic<JQRA_reg_base*> g_table{nullptr};

JQRA_reg_base* Table() {
  BSS1_InitializeOnce(&g_tableGate, [](void*) { g_table = new JQRA_reg_base(); }, nullptr,
                      __FILE__, __LINE__);
  return g_table.load();
}

}  // namespace

uint32_t JQRA_register_agent(const uuid__t* object, const uuid__t* type, rpc__if_spec_t* spec,
                             rpc__server_epv_t stubs, const void* epv, const char* annotation,
                             uint32_t option1, uint32_t option2, uint32_t lbFlag,
                             uint32_t* status) {
  return Table()->Register(object, type, spec, stubs, epv, annotation, option1, option2, lbFlag,
                           status);
}

void JQRA_unregister_agent(uint32_t id, uint32_t* status) {
  JQRA_reg_base* table = g_table.load();
  if (table == nullptr) {
    *status = JQRA_REG_NOT_FOUND;
    return;
  }
  table->Unregister(id, status);
}

void JQRA_reg_add_family(uint32_t family, uint32_t* status) { Table()->AddFamily(family, 0, 0, status); }

void JQRA_reg_add_family_port(uint32_t family, uint32_t port, uint32_t range, uint32_t* status) {
  Table()->AddFamily(family, port, range, status);
}

void JQRA_reg_add_family_address(const uint8_t* address, uint32_t length, uint32_t* status) {
  Table()->AddFamilyAddress(address, length, status);
}

void JQRA_reg_load(uint32_t* status) {
  JQRA_reg_base* table = g_table.load();
  if (table == nullptr) {
    *status = JQRA_REG_NOT_FOUND;
    return;
  }
  table->Load(status);
}

void JQRA_reg_unload(uint32_t* status) {
  JQRA_reg_base* table = g_table.load();
  if (table == nullptr) {
    *status = JQRA_REG_NOT_FOUND;
    return;
  }
  table->Unload(status);
}

uint32_t JQRA_reg_get_port(uint32_t family, uint32_t* status) {
  return Table()->GetPort(family, status);
}

uint32_t JQRA_reg_get_binding_port(handle_t handle, uint32_t* status) {
  return Table()->GetBindingPort(handle, status);
}

const char* JQRA_reg_get_socket(uint32_t family) { return Table()->GetSocket(family); }
