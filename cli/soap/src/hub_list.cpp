/*
 * Reads the hub list file into a WSQL_HubList, answers lookups in the list the process has
 * published, and edits the file when hubs are added or removed. WSQL_build_hub_list drives the
 * reading: it opens the file, has WSQL_process_hub_file turn its HUB elements into hubs, and fills
 * in a local or default hub where the start block calls for one. The published list and the thread
 * starter are process-wide atomics that stay null until they are set, and the code here copes with
 * either being null. Changes to the file go through qfn::UpdateLockedFile, with the line edits
 * InsertHub and RemoveHubs as callbacks.
 */
#include "qsoap/hub_list.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qclcore/xml_document.h"
#include "qfn/locked_file.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qsoap/engine_settings.h"

namespace {

constexpr size_t kMaxPath = 1023;
// 16 << 20 is 16,777,216 bytes. The same cap ends the reading in WSQL_process_hub_file and goes to
// the locked update as maxBytes.
constexpr size_t kMaxHubFile = 16 << 20;

// A borrowed pointer: nothing here deletes the list, so it must outlive every lookup and add made
// through it.
std::atomic<WSQL_HubList*> engine_hubs{nullptr};
std::atomic<WSQL_HubThreadStarter> thread_starter{nullptr};

std::string Setting(const qfn::TextSetting& setting) {
  const char* value = qfn::ReadSetting(setting);
  return value != nullptr ? value : "";
}

std::string InDirectory(const std::string& name) { return wsql::EngineDirectory() + "/" + name; }

// The text of a child element, or empty.
std::string ChildText(QOP_DOMNode* parent, const char* tag) {
  // The parent keeps the position of the walk, so a second walk of the same parent inside this
  // loop would move the first one.
  for (QOP_DOMNode* child = parent->getFirstChild(); child != nullptr;
       child = parent->getNextChild())
    if (child->getTagname() != nullptr && std::strcmp(child->getTagname(), tag) == 0)
      return child->getValue() != nullptr ? std::string(child->getValue(), child->getValueLength())
                                          : std::string();
  return std::string();
}

QOP_DOMNode* Child(QOP_DOMNode* parent, const char* tag) {
  for (QOP_DOMNode* child = parent->getFirstChild(); child != nullptr;
       child = parent->getNextChild())
    if (child->getTagname() != nullptr && std::strcmp(child->getTagname(), tag) == 0) return child;
  return nullptr;
}

// The User texts of a Query or Update element; null when it has none.
std::unique_ptr<std::vector<std::string>> Users(QOP_DOMNode* list, const char* kind) {
  RAS1_DECLARE("QOP");
  auto users = std::make_unique<std::vector<std::string>>();
  for (QOP_DOMNode* child = list->getFirstChild(); child != nullptr; child = list->getNextChild())
    if (child->getTagname() != nullptr && std::strcmp(child->getTagname(), "User") == 0 &&
        child->getValue() != nullptr) {
      users->emplace_back(child->getValue(), child->getValueLength());
      RAS1_TRACE(RAS1_DETAIL, "Added \"%s\" to %s list", users->back().c_str(), kind);
    }
  if (users->empty()) users.reset();
  return users;
}

// A null text counts as empty. The cast matters where char is signed: without it the bytes of a
// UTF-8 character would be negative and pass for control characters.
bool HasControl(const char* text) {
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return true;
  return false;
}

// The backup lies beside the hub file: for a file named hubs.xml it would be _hubs.xml~ in the
// engine directory.
qfn::LockedFileOptions HubFileOptions() {
  qfn::LockedFileOptions options;
  options.mode = 0640;
  options.backup = InDirectory("_" + wsql::HubFile() + "~");
  options.maxBytes = kMaxHubFile;
  return options;
}

}  // namespace

void WSQL_HubList::append(std::unique_ptr<WSQL_Hub> hub) {
  std::lock_guard<std::mutex> hold(lock_);
  hubs_.push_back(std::move(hub));
}

// Aliases compare without regard to case, and the first match wins when two hubs share one. The
// lock covers the search only. The pointer returned stays good afterwards because append moves
// just the owning pointers, never the hubs themselves.
WSQL_Hub* WSQL_HubList::find(const char* alias) const {
  if (alias == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& hub : hubs_)
    if (strcasecmp(hub->getAlias(), alias) == 0) return hub.get();
  return nullptr;
}

size_t WSQL_HubList::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return hubs_.size();
}

// The index is checked again under the lock, since size() and at() lock separately; past the end
// the answer is null.
WSQL_Hub* WSQL_HubList::at(size_t index) const {
  std::lock_guard<std::mutex> hold(lock_);
  return index < hubs_.size() ? hubs_[index].get() : nullptr;
}

void WSQL_setHubList(WSQL_HubList* list) { engine_hubs.store(list); }
void WSQL_setHubThreadStarter(WSQL_HubThreadStarter starter) { thread_starter.store(starter); }

const char* WSQL_getDirectory() { return wsql::EngineDirectory().c_str(); }

// Starts nothing: it looks the alias up in the published list, and gives null when there is no
// list or no such hub.
WSQL_Hub* startServerThread(const char* alias) {
  WSQL_HubList* list = engine_hubs.load();
  return list != nullptr ? list->find(alias) : nullptr;
}

// Only the exact mode "read" reads; any other mode, null included, creates the file or empties an
// existing one. A null directory means the engine directory. The caller closes the stream
// returned.
FILE* WSQL_OpenFile(const char* name, const char* directory, const char* mode) {
  RAS1_DECLARE("QOP");
  const std::string path =
      std::string(directory != nullptr ? directory : WSQL_getDirectory()) + "/" + name;
  if (path.size() > kMaxPath) return nullptr;
  RAS1_TRACE(RAS1_DETAIL, "Using %s as path to hubs file", path.c_str());
  FILE* file = nullptr;
  if (mode != nullptr && std::strcmp(mode, "read") == 0) {
    // A FIFO or device at the path is refused, never waited on.
    file = qfn::OpenRegularStream(path);
  } else {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_NONBLOCK makes it fail at once on a FIFO without a reader instead of waiting for one.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd >= 0) {
      // Once fdopen succeeds the stream owns the descriptor; when it fails the descriptor is still
      // ours to close.
      file = fdopen(fd, "w");
      if (file == nullptr) close(fd);
    }
  }
  if (file == nullptr) {
    // Saved first, because the calls below may change errno. A missing file under the default name
    // is an ordinary case and is traced as detail, not as an error.
    const int error = errno;
    if (error == ENOENT && std::strcmp(name, wsql::kHubFileSetting.dflt) == 0)
      RAS1_TRACE(RAS1_DETAIL, "Unable to open %s, errno=%d (ENOENT)", path.c_str(), error);
    else
      RAS1_TRACE(RAS1_ERROR, "Unable to open %s, errno=%d", path.c_str(), error);
  }
  return file;
}

// Null when the text does not parse, has no HUB element, or its first hub lacks an alias or a
// name. The caller keeps ownership of the file and closes it.
std::unique_ptr<WSQL_HubList> WSQL_process_hub_file(WSQL_StartBlock* start, FILE* file) {
  std::string text;
  // A line over 1023 bytes simply arrives in several pieces. The cap is tested before each piece,
  // so the text can pass it by at most 1022 bytes.
  char line[1024];
  while (text.size() < kMaxHubFile && std::fgets(line, sizeof line, file) != nullptr) text += line;
  QOP_XML document;
  int32_t count = 0;
  if (document.parseMessage(text.data(), static_cast<int>(text.size())) != QOP_XML_OK ||
      document.getArray("HUB", &count) != QOP_XML_OK || count == 0)
    return nullptr;
  std::unique_ptr<WSQL_HubList> list;
  std::vector<QOP_DOMNode*> hubs;
  // The array's cursor starts at its first element.
  for (QOP_DOMNode* hub = document.getCursor(); hub != nullptr;
       document.nextNode(), hub = document.getCursor())
    hubs.push_back(hub);
  for (QOP_DOMNode* element : hubs) {
    const std::string alias = ChildText(element, "Alias");
    // The engine's own adds write MALVO_Name, the service manager's dialog Malvo_Name.
    std::string name = ChildText(element, "MALVO_Name");
    if (name.empty()) name = ChildText(element, "Malvo_Name");
    // An incomplete hub ends the reading: if the third of five has no alias, the first two are
    // kept and the last two are not read.
    if (alias.empty() || name.empty()) break;
    std::string service = ChildText(element, "Service_Name");
    // The flag tells WSQL_build_hub_list that the file already names the local service, so it adds
    // no second one.
    if (strcasecmp(alias.c_str(), "soap") == 0) {
      if (start != nullptr) start->flags |= WSQL_START_HAS_SOAP;
      service = "soap";
    }
    auto hub = std::make_unique<WSQL_Hub>(name.c_str(), service.c_str(), alias.c_str(), nullptr);
    if (QOP_DOMNode* access = Child(element, "Access")) {
      if (QOP_DOMNode* query = Child(access, "Query")) hub->setQueryUsers(Users(query, "Query"));
      if (QOP_DOMNode* update = Child(access, "Update"))
        hub->setUpdateUsers(Users(update, "Update"));
    }
    // Made only when a hub is complete, so a list that is not null holds at least one;
    // WSQL_build_hub_list tests for null on that ground.
    if (list == nullptr) list = std::make_unique<WSQL_HubList>();
    list->append(std::move(hub));
  }
  return list;
}

// Inside the hub the result is the file's hubs plus a local one, unless the file has the alias
// "soap". Outside it, a file that yields no hubs is replaced by a single default hub. With a null
// start block only the file counts, and the result may be null.
std::unique_ptr<WSQL_HubList> WSQL_build_hub_list(WSQL_StartBlock* start) {
  RAS1_DECLARE("QOP");
  std::unique_ptr<WSQL_HubList> list;
  if (FILE* file = WSQL_OpenFile(wsql::HubFile().c_str(), nullptr, "read")) {
    list = WSQL_process_hub_file(start, file);
    std::fclose(file);
  }
  // Must come after the file is processed, which is what sets WSQL_START_HAS_SOAP.
  if (start != nullptr && (start->flags & WSQL_START_IN_HUB) != 0 &&
      (start->flags & WSQL_START_HAS_SOAP) == 0) {
    auto local = std::make_unique<WSQL_Hub>(start->serverName.c_str(), "soap",
                                            start->nodeName.c_str(), nullptr);
    local->setServerPath(start->serverName.c_str(), start->nodeName.c_str());
    RAS1_TRACE(RAS1_DETAIL, "Web service for Local MALVO_Name=%s Service_Name=soap Alias_Name=%s",
               start->serverName.c_str(), start->nodeName.c_str());
    if (list == nullptr) list = std::make_unique<WSQL_HubList>();
    list->append(std::move(local));
  }
  if (list == nullptr && start != nullptr && (start->flags & WSQL_START_IN_HUB) == 0) {
    // Stands when the sites file cannot be opened or holds nothing but empty lines; otherwise its
    // first line with text replaces it.
    std::string name = "ip:quendal";
    const std::string parent = std::string(WSQL_getDirectory()) + "/..";
    if (FILE* sites =
            WSQL_OpenFile(Setting(wsql::kGlobalSitesSetting).c_str(), parent.c_str(), "read")) {
      char line[1024];
      while (std::fgets(line, sizeof line, sites) != nullptr) {
        // Without a line end strcspn gives the index of the terminator, so the write stays inside
        // the buffer.
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0') {
          name = line;
          break;
        }
      }
      std::fclose(sites);
    }
    const std::string task = Setting(wsql::kTaskNameSetting);
    list = std::make_unique<WSQL_HubList>();
    list->append(std::make_unique<WSQL_Hub>(name.c_str(), task.c_str(), task.c_str(), nullptr));
  }
  return list;
}

// The order is check, start, list, file. When the starter fails, its code is returned with list
// and file unchanged. By the time the file is edited the hub is already in the list, and it stays
// there whatever the edit returns.
int WSQL_Add_New_Hub(const char* name, const char* service, const char* alias, const char* port) {
  RAS1_DECLARE("QOP");
  // A control character would break the line-oriented file and the dialog reading it.
  if (HasControl(name) || HasControl(service) || HasControl(alias) || HasControl(port)) return 1;
  auto hub = std::make_unique<WSQL_Hub>(name, service, alias, port);
  if (WSQL_HubThreadStarter starter = thread_starter.load()) {
    if (int rc = starter(hub.get()); rc != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error: can't start new hub thread; rc(%d)", rc);
      return rc;
    }
  }
  // Taken before the hub is moved into the list, after which the local pointer is null. The port
  // is not among the values stored.
  const std::string stored = hub->getMalvoName();
  const std::string storedService = service != nullptr ? service : "";
  const std::string storedAlias = alias != nullptr ? alias : "";
  if (WSQL_HubList* list = engine_hubs.load()) list->append(std::move(hub));
  const int rc = qfn::UpdateLockedFile(InDirectory(wsql::HubFile()), HubFileOptions(),
                                       [&](const std::string& current, std::string* next) {
                                         return wsql::InsertHub(current, stored, storedService,
                                                                storedAlias, next);
                                       });
  // No file: the hub serves, but is not stored.
  if (rc == ENOENT) return 0;
  return rc;
}

// The ordinals are places in the file, written like "#2#5", and must ascend, because RemoveHubs
// counts forward only: with "#5#2" the fifth hub goes and the second stays. The published list is
// not touched.
int WSQL_Remove_Hubs(const char* ordinals) {
  const int rc = qfn::UpdateLockedFile(InDirectory(wsql::HubFile()), HubFileOptions(),
                                       [&](const std::string& current, std::string* next) {
                                         return wsql::RemoveHubs(current, ordinals, next);
                                       });
  if (rc == ENOENT || rc == EINVAL || rc == ELOOP) return -1;
  return rc;
}

// Two renames: the current file becomes the backup, then the new file takes its place. Between
// them no file exists under the target name, and if the second one fails the former content is
// found under the backup name.
int WSQL_Backup_and_Save(const char* file, const char* backup, const char* newName) {
  RAS1_DECLARE("QOP");
  const std::string target = InDirectory(file);
  const std::string kept = InDirectory(backup);
  const std::string made = InDirectory(newName);
  std::remove(kept.c_str());
  if (int rc = std::rename(target.c_str(), kept.c_str()); rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error: could not rename %s to %s: RC=%d", target.c_str(), kept.c_str(),
               errno);
    return rc;
  }
  if (int rc = std::rename(made.c_str(), target.c_str()); rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error: could not rename %s to %s: RC=%d", made.c_str(), target.c_str(),
               errno);
    return rc;
  }
  return 0;
}
