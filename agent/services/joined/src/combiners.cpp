// The combiners of a joined situation's decided pass.
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "combiner.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/joined.h"

namespace {

// ---- generic: each part's own action ----

class GenericCombiner : public JoinedCombiner {
 public:
  explicit GenericCombiner(DispatchMultipleMaster* master) : master_(master) {
    for (DispatchMultipleBase* part : master->Parts())
      part->SetMemberAction(
          std::unique_ptr<DispatchHandler>(CreateDispatchAction(part->Request())));
  }

  int Dispatch() override {
    for (DispatchMultipleBase* part : master_->Parts()) {
      DispatchHandler* action = part->MemberAction();
      if (action == nullptr) continue;
      // A false situation reports every part empty.
      if (master_->State() == 0) part->Request()->ClearCount();
      int status = action->Dispatch(part->Request());
      if (status != 0) return status;
    }
    return 0;
  }

 private:
  DispatchMultipleMaster* master_;
};

// ---- automation: one command per row of the driving part ----

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Length of a column reference at text ("%TABLE.COLUMN" or "%{TABLE.COLUMN}") and its
// table name; 0 when text holds none.
size_t ReferenceAt(const char* text, std::string* table) {
  const char* p = text + 1;
  const bool braced = *p == '{';
  if (braced) ++p;
  const char* name = p;
  while (IsNameChar(*p)) ++p;
  if (p == name || *p != '.') return 0;
  table->assign(name, static_cast<size_t>(p - name));
  ++p;
  while (IsNameChar(*p)) ++p;
  if (braced && *p == '}') ++p;
  return static_cast<size_t>(p - text);
}

// The part whose table a reference names: the other parts first (master first), then
// the driving part; null when no part is on that table.
DispatchMultipleBase* PartOfTable(DispatchMultipleMaster* master, DispatchMultipleBase* driver,
                                  const std::string& table) {
  auto on = [&](DispatchMultipleBase* part) {
    const char* name = part->Request()->TableName();
    return strlen(name) == table.size() && BSS1_Match(name, table.c_str(), table.size()) == 0;
  };
  for (DispatchMultipleBase* part : master->Parts())
    if (part != driver && on(part)) return part;
  return on(driver) ? driver : nullptr;
}

// The automation dispatch of the master's request; its commands take their values from
// every part in one pass over the command text, so a value put in from one part is never
// read again as a reference of another.
class JoinedAutomationDispatch : public AutomationDispatch {
 public:
  JoinedAutomationDispatch(const char* options, DispatchMultipleMaster* master)
      : AutomationDispatch(options, master->Request()), master_(master) {}

  void Drive(DispatchMultipleBase* driver) { driver_ = driver; }

  int RunCommands(vexo* request, int rows) override {
    for (int i = 0; i < rows; ++i) {
      std::string command = Substitute(i);
      request->ExecuteCommand(const_cast<char*>(User()), Priority(), command.data(), i);
    }
    if (request->_get_sampletype() == IntfDemand) request->Sample();
    return 0;
  }

 private:
  std::string Substitute(int driverRow) {
    constexpr unsigned kCommandRoom = 1024;
    std::string out;
    const char* p = Command();
    while (*p != '\0' && out.size() < kCommandRoom - 1) {
      std::string table;
      size_t length = *p == '%' ? ReferenceAt(p, &table) : 0;
      DispatchMultipleBase* part = length > 0 ? PartOfTable(master_, driver_, table) : nullptr;
      const int row = part == driver_ ? driverRow : 0;
      if (part == nullptr || part->Request()->NumDataItems() <= static_cast<uint32_t>(row)) {
        // Not a reference of a part with a row to give: the text stays as it is.
        out.push_back(*p++);
        continue;
      }
      std::string reference(p, length);
      char value[kCommandRoom];
      part->Request()->SubstituteColumns(reference.c_str(), value, sizeof(value),
                                         part->Request()->Data(row));
      out += value;
      p += length;
    }
    if (out.size() > kCommandRoom - 1) out.resize(kCommandRoom - 1);
    return out;
  }

  DispatchMultipleMaster* master_;
  DispatchMultipleBase* driver_ = nullptr;
};

class AutomationCombiner : public JoinedCombiner {
 public:
  explicit AutomationCombiner(DispatchMultipleMaster* master) : master_(master) {
    const char* text = master->Request()->_get_instructions();
    const char* options = text != nullptr ? strstr(text, "AUTO(") : nullptr;
    dispatch_ =
        std::make_unique<JoinedAutomationDispatch>(options != nullptr ? options + 5 : "", master);
  }

  int Dispatch() override {
    DispatchMultipleBase* driver = master_;
    if (master_->State() != 0) {
      driver = findFirstMultiRowRequest();
    } else {
      for (DispatchMultipleBase* part : master_->Parts()) {
        if (part->Request()->NumDataItems() == 0) {
          driver = part;
          break;
        }
      }
    }
    dispatch_->Drive(driver);
    int status = dispatch_->Dispatch(driver->Request());
    for (DispatchMultipleBase* part : master_->Parts()) part->Request()->ClearCount();
    return status;
  }

 private:
  // The first part of two or more rows; else the last part of exactly one row; else the
  // master.
  DispatchMultipleBase* findFirstMultiRowRequest() {
    DispatchMultipleBase* candidate = master_;
    for (DispatchMultipleBase* part : master_->Parts()) {
      const uint32_t rows = part->Request()->NumDataItems();
      if (rows >= 2) return part;
      if (rows == 1) candidate = part;
    }
    return candidate;
  }

  DispatchMultipleMaster* master_;
  std::unique_ptr<JoinedAutomationDispatch> dispatch_;
};

}  // namespace

JoinedCombiner* CreateGenericCombiner(DispatchMultipleMaster* master) {
  return new (std::nothrow) GenericCombiner(master);
}

JoinedCombiner* CreateAutomationCombiner(DispatchMultipleMaster* master) {
  return new (std::nothrow) AutomationCombiner(master);
}
