// Searches of the model by application, table, subnode and attribute name.
#include "xdpudp/lookups.h"

#include <cstring>
#include <string>
#include <string_view>

#include "model_support.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB lookup_trace = {"lookups", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kKeySuffix = 2;  // two characters end an application key

std::string Upper(std::string text) {
  for (char& c : text) c = xdpudp::UpperAscii(c);
  return text;
}

// The application's name, read under its entry lock, and its successor.
std::string ApplicationName(ApplicationEntry* application, ApplicationEntry** next) {
  xdpudp::LockHold hold(&application->EntryLock);
  *next = application->pNext;
  return application->ApplName;
}

std::string TableName(TableEntry* table, TableEntry** next) {
  xdpudp::LockHold hold(&table->EntryLock);
  *next = table->pNext;
  return table->TableName;
}

bool Eligible(SourceEntry* source, std::string_view nodeName) {
  if (source->pSourceNodeName == nullptr) return false;
  if (!QAVP_CheckSourceState(source, QAVP_Active) && !QAVP_CheckSourceState(source, QAVP_Input) &&
      !QAVP_CheckSourceState(source, QAVP_Output))
    return false;
  return xdpudp::SubNodeNameMatches(std::string(nodeName).c_str(), source->pSourceNodeName);
}

// A subnode name taken apart: the node before ":" and the application key after it.
struct SubNode {
  std::string_view node;
  std::string_view key;
};

bool SplitSubNode(const char* subnodeName, SubNode* parts) {
  const char* colon = strchr(subnodeName, ':');
  if (colon == nullptr) return false;
  parts->node = std::string_view(subnodeName, static_cast<size_t>(colon - subnodeName));
  parts->key = colon + 1;
  return true;
}

// When the key begins with the application's name: true, with the table group the rest
// names (all but its last two characters, at most 32). A rest shorter than the two
// characters names no table (*groupValid false).
bool KeyOfApplication(std::string_view key, const std::string& upperName, std::string_view* group,
                      bool* groupValid) {
  if (key.size() < upperName.size() || key.substr(0, upperName.size()) != upperName) return false;
  std::string_view rest = key.substr(upperName.size());
  *groupValid = rest.size() >= kKeySuffix;
  if (*groupValid) *group = rest.substr(0, std::min<size_t>(rest.size() - kKeySuffix, 32));
  return true;
}

bool TableInGroup(const std::string& upperTable, std::string_view group) {
  return group.empty() || upperTable == group;
}

// Calls visit(source) for each eligible source of the application's tables in the group,
// in chain order, until it returns false. Returns the number of sources visited.
template <typename Visit>
int VisitSources(ApplicationEntry* application, std::string_view group, std::string_view node,
                 Visit visit) {
  int visited = 0;
  xdpudp::LockHold tables(&application->ApplTableLock);
  TableEntry* next = nullptr;
  for (TableEntry* table = application->pTE; table != nullptr; table = next) {
    if (!TableInGroup(Upper(TableName(table, &next)), group)) continue;
    xdpudp::LockHold sources(&table->TableSourceLock);
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      if (!Eligible(source, node)) continue;
      ++visited;
      if (!visit(source)) return visited;
    }
  }
  return visited;
}

// The text after keyword in text, leading blanks skipped, up to the next blank.
bool ParameterValue(const char* text, const char* keyword, std::string_view* value) {
  const char* at = strstr(text, keyword);
  if (at == nullptr) return false;
  at += strlen(keyword);
  while (*at == ' ') ++at;
  size_t length = strcspn(at, " ");
  *value = std::string_view(at, length);
  return true;
}

}  // namespace

namespace xdpudp {

bool SubNodeNameMatches(const char* nodeName, const char* sourceNodeName) {
  std::string_view node(nodeName), source(sourceNodeName);
  if (node.size() > source.size()) return false;
  if (node.size() == source.size()) return node == source;
  size_t dot = source.find('.');
  if (dot == std::string_view::npos || node.size() < dot)
    return source.substr(source.size() - node.size()) == node;
  return source.substr(0, node.size()) == node;
}

}  // namespace xdpudp

ApplicationEntry* QAVP_LocateApplicationByName(DP_Anchor* anchor, const char* name, int length) {
  if (name == nullptr || *name == '\0') {
    MODEL_ERROR(lookup_trace, "***** no application name provided\n");
    return nullptr;
  }
  if (anchor == nullptr) return nullptr;
  std::string_view wanted(name, strnlen(name, length > 0 ? static_cast<size_t>(length) : 0));
  xdpudp::LockHold hold(&anchor->GlobalApplLock);
  ApplicationEntry* next = nullptr;
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = next) {
    std::string own = ApplicationName(application, &next);
    std::string upper = Upper(own);
    if ((length > 0 && upper.size() == static_cast<size_t>(length) && upper == wanted) ||
        own == name)
      return application;
  }
  return nullptr;
}

TableEntry* QAVP_LocateTableByName(ApplicationEntry* application, const char* name, int length) {
  if (name == nullptr || *name == '\0') {
    MODEL_ERROR(lookup_trace, "***** no table name provided\n");
    return nullptr;
  }
  if (application == nullptr || length <= 0) return nullptr;
  std::string_view wanted(name, strnlen(name, static_cast<size_t>(length)));
  xdpudp::LockHold hold(&application->ApplTableLock);
  TableEntry* next = nullptr;
  for (TableEntry* table = application->pTE; table != nullptr; table = next) {
    std::string own = TableName(table, &next);
    if (own.size() == static_cast<size_t>(length) && (own == wanted || Upper(own) == wanted))
      return table;
  }
  return nullptr;
}

SourceEntry* QAVP_LocateSourceBySubNode(DP_Anchor* anchor, const char* subnodeName) {
  if (subnodeName == nullptr || *subnodeName == '\0') {
    MODEL_ERROR(lookup_trace, "***** no action source node name provided\n");
    return nullptr;
  }
  SubNode parts;
  if (!SplitSubNode(subnodeName, &parts)) {
    MODEL_ERROR(lookup_trace, "***** invalid action source node name format <%s>\n", subnodeName);
    return nullptr;
  }
  if (anchor == nullptr) return nullptr;
  xdpudp::LockHold hold(&anchor->GlobalApplLock);
  ApplicationEntry* next = nullptr;
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = next) {
    std::string upper = Upper(ApplicationName(application, &next));
    std::string_view group;
    bool groupValid = false;
    if (!KeyOfApplication(parts.key, upper, &group, &groupValid) || !groupValid) continue;
    SourceEntry* found = nullptr;
    VisitSources(application, group, parts.node, [&](SourceEntry* source) {
      found = source;
      return false;
    });
    if (found != nullptr) return found;
  }
  return nullptr;
}

SourceEntry* QAVP_LocatePolicySourceBySubNode(DP_Anchor* anchor, const char* subnodeName) {
  SubNode parts;
  if (subnodeName == nullptr || !SplitSubNode(subnodeName, &parts)) {
    MODEL_ERROR(lookup_trace, "*****Error: invalid action source node name format <%s>\n",
                subnodeName != nullptr ? subnodeName : "");
    return nullptr;
  }
  if (anchor == nullptr) return nullptr;
  xdpudp::LockHold hold(&anchor->GlobalApplLock);
  ApplicationEntry* next = nullptr;
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = next) {
    std::string upper = Upper(ApplicationName(application, &next));
    std::string_view group;
    bool groupValid = false;
    if (!KeyOfApplication(parts.key, upper, &group, &groupValid)) continue;
    SourceEntry* first = nullptr;
    SourceEntry* last = nullptr;
    int matches = VisitSources(application, std::string_view(), parts.node, [&](SourceEntry* s) {
      s->pNextAct = nullptr;
      if (last != nullptr)
        last->pNextAct = s;
      else
        first = s;
      last = s;
      return true;
    });
    if (matches > 0) {
      MODEL_DETAIL(lookup_trace, "%d policy sources found for <%s>\n", matches, subnodeName);
      return first;
    }
  }
  return nullptr;
}

AttributeEntry* QAVP_LocateSetAttribute(DP_Anchor* anchor, const char* setParm) {
  if (anchor == nullptr || setParm == nullptr) return nullptr;
  std::string_view applName, attrName;
  if (!ParameterValue(setParm, "APPLNAME=", &applName) || applName.empty()) return nullptr;
  ApplicationEntry* application =
      QAVP_LocateApplicationByName(anchor, applName.data(), static_cast<int>(applName.size()));
  if (application == nullptr || application->SNMPappl == 0) {
    MODEL_ERROR(lookup_trace, "Application <%.*s> not found or loaded\n",
                static_cast<int>(applName.size()), applName.data());
    return nullptr;
  }
  if (!ParameterValue(setParm, "ATTR=", &attrName)) return nullptr;
  xdpudp::LockHold tables(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    SourceEntry* source = table->pSE;
    if (source == nullptr) continue;
    xdpudp::LockHold attributes(&source->SourceAttrLock);
    for (AttributeEntry* attribute = source->pATR; attribute != nullptr;
         attribute = attribute->pNext)
      if (attrName == attribute->AttrName) return attribute;
  }
  MODEL_ERROR(lookup_trace, "Attribute <%.*s> with length %d not found\n",
              static_cast<int>(attrName.size()), attrName.data(),
              static_cast<int>(attrName.size()));
  return nullptr;
}

namespace {

// Under GlobalActionLock: the entry's fields are read under its own lock, which the
// release holds while it clears them.
ActionEntry* FindStartAction(DP_Anchor* anchor, int actionID, const char* owner, bool hold) {
  for (ActionEntry* entry = anchor->pXE; entry != nullptr; entry = entry->pNext) {
    xdpudp::LockHold fields(&entry->EntryLock);
    if (entry->AutoStartEntry != 0 && entry->ActionID == actionID &&
        entry->ActionOwner != nullptr && strcmp(entry->ActionOwner, owner) == 0 &&
        entry->ActionName != nullptr && strcmp(entry->ActionName, "SNMPSTARTGET") == 0) {
      if (hold) ++entry->LookupHolds;
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

ActionEntry* QAVP_LocateStartActionByID(DP_Anchor* anchor, int actionID, const char* owner) {
  if (anchor == nullptr || owner == nullptr) return nullptr;
  xdpudp::LockHold hold(&anchor->GlobalActionLock);
  return FindStartAction(anchor, actionID, owner, false);
}

namespace xdpudp {

ActionEntryHold& ActionEntryHold::operator=(ActionEntryHold&& other) noexcept {
  if (this != &other) {
    Drop();
    entry_ = other.entry_;
    other.entry_ = nullptr;
  }
  return *this;
}

void ActionEntryHold::Drop() {
  if (entry_ == nullptr) return;
  LockHold hold(&entry_->EntryLock);
  --entry_->LookupHolds;
  entry_ = nullptr;
}

ActionEntryHold HoldStartActionByID(DP_Anchor* anchor, int actionID, const char* owner) {
  if (anchor == nullptr || owner == nullptr) return ActionEntryHold();
  LockHold hold(&anchor->GlobalActionLock);
  return ActionEntryHold(FindStartAction(anchor, actionID, owner, true));
}

}  // namespace xdpudp

namespace {

std::string_view WithoutLeadingDotsAndSeparators(std::string_view text) {
  size_t begin = text.find_first_not_of(".\\/");
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

}  // namespace

ApplicationEntry* QAVP_CheckApplicationExistence(DP_Anchor* anchor, const char* name) {
  if (name == nullptr) {
    MODEL_DETAIL(lookup_trace, "Note: No application name parameter was supplied\n");
    return nullptr;
  }
  if (anchor == nullptr) return nullptr;
  const std::string upper = Upper(name);
  xdpudp::LockHold hold(&anchor->GlobalApplLock);
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    if (a->pMetaFileKey != nullptr && upper == a->pMetaFileKey) return a;
  if (upper.find('.', 1) == std::string::npos) {
    std::string_view wanted = WithoutLeadingDotsAndSeparators(upper);
    for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext) {
      if (a->pMetaFileKey == nullptr) continue;
      std::string_view key = WithoutLeadingDotsAndSeparators(a->pMetaFileKey);
      if (!wanted.empty() && key.substr(0, key.find('.')) == wanted) return a;
    }
  }
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    if (Upper(a->ApplName) == upper) return a;
  return nullptr;
}
