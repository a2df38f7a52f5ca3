// The hub definition file the SOAP engine reads (qopxhubs.xml) and the editing behind the
// SOAP server hubs dialog: the working hub record, the reader that fills the hub tree,
// the writer that turns the tree back into the file, and the save with its backup. Free
// of widgets: the replace question and the warnings go through callbacks the view answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "svchubs/hub_tree.h"

namespace svchubs {

// The tree's label texts and the messages (the program's string table).
struct HubTexts {
  std::string root = "HUBS";
  std::string protocol = "Protocol:";
  std::string alias = "Alias:";
  std::string service = "Service Name:";
  std::string access = "Access";
  std::string query = "Query";
  std::string update = "Update";
  std::string network = "Network ID:";
  std::string lu = "Logical Unit:";
  std::string logMode = "Log Mode:";
  std::string tp = "TP Name:";
  std::string replaceQuestion =
      "The hub being specified already exists in the tree.\n\nWould you like to replace it?";
  std::string noDirectory = "Unable to create directory: {0}";
  std::string noFile = "Unable to create file: {0}";
};

struct HubRecord {
  // An empty protocol marks a hub the SOAP engine added: host holds its name whole.
  std::string protocol, host, port;
  std::string network, lu, logMode, tp;
  std::string service, alias;
  bool hasAccess = false;
  std::vector<std::string> query, update;
};

// "sna" in any case.
bool IsSnaProtocol(const std::string& protocol);

// Load results.
inline constexpr int kLoaded = 0;
inline constexpr int kNoPath = -1;
inline constexpr int kNotOpened = -3;
inline constexpr int kNotATag = -4;
inline constexpr int kBadElement = -6;

class HubEditor {
 public:
  // Yes: true.
  using Question = std::function<bool(const std::string& text)>;
  using Warning = std::function<void(const std::string& text)>;

  explicit HubEditor(HubTexts texts = HubTexts());

  void SetQuestion(Question question) { question_ = std::move(question); }
  void SetWarning(Warning warning) { warning_ = std::move(warning); }
  // D is malvoDirectory + "\html"; the file and the backup lie in it.
  void SetMalvoDirectory(const std::string& malvoDirectory);
  const std::string& directory() const { return directory_; }
  const std::string& hubFile() const { return file_; }
  const std::string& backupFile() const { return backup_; }

  HubTree& tree() { return tree_; }
  HubRecord& record() { return record_; }
  const HubTexts& texts() const { return texts_; }

  // 0, -1 empty path, -3 not opened (or over the text file caps), -4 a line not starting
  // with "<", -6 an element out of place or a value that cannot be parsed. Hubs completed
  // before an error stay.
  int LoadHubFile(const std::string& path);
  // The reading of LoadHubFile over lines without their line ends: 0, -4 or -6.
  int LoadHubLines(const std::vector<std::string>& lines);
  // The hub of the working record; false only without a root.
  bool AddHubToTree();
  // The record's users to the hub item belongs to; false when the record has no access.
  bool AddAccessUsers(HubItem* item);
  // A new hub item, sorted, after the replace question for a hub of the same key (any
  // case); null when the question is answered No.
  HubItem* InsertHubItem(const std::string& key);
  HubItem* FindChildItem(HubItem* parent, const std::string& text) const;
  void CollectHubFromTree(const HubItem* hub);
  // The record as one HUB element appended to out; false (nothing appended, a log line)
  // when a value holds a line end or another control character.
  bool WriteHubEntry(std::string* out) const;
  // The whole file for the tree: empty without hubs.
  std::string HubFileBytes();
  // The backup and the write; false after a warning (the dialog stays open).
  bool SaveHubFile();

  // The record's key: host[port], or the SNA address with [135]; without a protocol (a
  // hub the SOAP engine added, its name as given) the host alone.
  std::string HubKey() const;

 private:
  int HandleTag(const std::string& tag, std::string* rest);
  bool ParseValue(std::string* rest);
  void Warn(const std::string& pattern, const std::string& argument);

  HubTexts texts_;
  HubTree tree_;
  HubRecord record_;
  Question question_;
  Warning warning_;
  std::string directory_, file_, backup_;
  unsigned flags_ = 0;
};

}  // namespace svchubs
