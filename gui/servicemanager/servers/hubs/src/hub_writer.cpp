// The writer of the hub definition file and the save through the hub list's one locked
// read-edit-replace, shared with the SOAP engine.
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include "langkit/langkit.h"
#include "qfn/file_replace.h"
#include "qfn/locked_file.h"
#include "qfn/xml_text.h"
#include "svcbase/log.h"
#include "svchubs/hub_editor.h"

namespace svchubs {

namespace {

constexpr const char* kEnd = "\r\n";

// Cuts at the first colon, the one ending the label, so "Alias:a:b" gives "a:b". The label texts
// must therefore hold exactly one colon, at their end.
std::string AfterColon(const std::string& text) {
  const size_t colon = text.find(':');
  return colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

const HubItem* ChildOfKind(const HubItem* parent, int kind) {
  for (const auto& child : parent->children) {
    if (child->kind == kind) return child.get();
  }
  return nullptr;
}

std::string Escape(const std::string& text) { return qfn::XmlEscaped(text, 0); }

bool HasControl(const std::string& text) {
  // The bytes are read as unsigned, since a signed char would make the bytes of UTF-8 text
  // negative and so count them as control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

// Reverses AddHubToTree, overwriting the shared working record with the hub's items. Whatever the
// record held before the call is lost.
void HubEditor::CollectHubFromTree(const HubItem* hub) {
  const HubItem* protocol = hub->children.empty() ? nullptr : hub->children[0].get();
  record_.protocol = protocol != nullptr ? AfterColon(protocol->text) : std::string();
  // A hub without a protocol is one the engine added: its key is its name, whole.
  const size_t open = record_.protocol.empty() ? std::string::npos : hub->text.find('[');
  // With no bracket to cut at, open is npos and the whole text becomes the host.
  record_.host = hub->text.substr(0, open);
  record_.port.clear();
  if (open != std::string::npos && hub->text.size() > open + 1) {
    // Leaves out both brackets: "srv[1918]" has 9 characters with the bracket at 3, so 9 - 3 - 2 =
    // 4 characters, "1918", are taken.
    record_.port = hub->text.substr(open + 1, hub->text.size() - open - 2);
  }
  // The record is reused from hub to hub, so a hub without these items would otherwise inherit the
  // previous one's values.
  record_.alias.clear();
  record_.service.clear();
  if (IsSnaProtocol(record_.protocol)) {
    std::string* parts[] = {&record_.network, &record_.lu, &record_.logMode, &record_.tp};
    // The protocol item cannot be null here, because the protocol name was read from it. Missing
    // children give empty parts.
    for (size_t i = 0; i < 4; ++i) {
      *parts[i] = i < protocol->children.size() ? AfterColon(protocol->children[i]->text) : "";
    }
  } else {
    if (const HubItem* alias = ChildOfKind(hub, kAliasItem))
      record_.alias = AfterColon(alias->text);
    if (const HubItem* service = ChildOfKind(hub, kServiceItem)) {
      record_.service = AfterColon(service->text);
    }
  }
  record_.query.clear();
  record_.update.clear();
  const HubItem* access = ChildOfKind(hub, kAccessItem);
  record_.hasAccess = access != nullptr;
  if (access == nullptr) return;
  for (const auto& group : access->children) {
    // A group is recognised by its label in any case; one that is not the query label counts as
    // update.
    const bool query = strcasecmp(group->text.c_str(), texts_.query.c_str()) == 0;
    for (const auto& user : group->children) {
      (query ? record_.query : record_.update).push_back(user->text);
    }
  }
}

bool HubEditor::WriteHubEntry(std::string* out) const {
  const bool engineName = record_.protocol.empty();
  const std::string address = HubKey();
  // The address already contains the host and port or the SNA parts, so checking it covers them
  // too.
  std::vector<const std::string*> values = {&record_.protocol, &address, &record_.service,
                                            &record_.alias};
  for (const auto& user : record_.query) values.push_back(&user);
  for (const auto& user : record_.update) values.push_back(&user);
  for (const std::string* value : values) {
    if (HasControl(*value)) {
      svcbase::LogWrite("The hub " + Escape(address) +
                        " is left out of the hub file: a value holds a control character.");
      return false;
    }
  }
  // The element is built apart and appended in one go at the end. For an IP hub the name line
  // reads like "<Malvo_Name>IP.PIPE:srv[1918]</Malvo_Name>".
  std::string entry = std::string(kEnd) + "<HUB>" + kEnd;
  // The engine's own form for the hubs it added, which both readers take.
  if (engineName)
    entry += "<MALVO_Name>" + Escape(address) + "</MALVO_Name>" + kEnd;
  else
    entry +=
        "<Malvo_Name>" + Escape(record_.protocol) + ":" + Escape(address) + "</Malvo_Name>" + kEnd;
  entry += "<Service_Name>" + Escape(record_.service) + "</Service_Name>" + kEnd;
  entry += "<Alias>" + Escape(record_.alias) + "</Alias>" + kEnd;
  // An access item without users still writes an empty Access element, so the branch comes back on
  // the next load; a group without users is left out.
  if (record_.hasAccess) {
    entry += std::string("<Access>") + kEnd;
    auto block = [&](const char* name, const std::vector<std::string>& users) {
      if (users.empty()) return;
      entry += std::string("   <") + name + ">" + kEnd;
      for (const auto& user : users) entry += "      <User>" + Escape(user) + "</User>" + kEnd;
      entry += std::string("   </") + name + ">" + kEnd;
    };
    block("Query", record_.query);
    block("Update", record_.update);
    entry += std::string("</Access>") + kEnd;
  }
  entry += std::string("</HUB>") + kEnd;
  *out += entry;
  return true;
}

// Walks the hubs in tree order, passing each through the working record, which afterwards holds
// the last hub. The reader skips the prolog and the ENTERPRISE lines, as they are not among its
// elements.
std::string HubEditor::HubFileBytes() {
  HubItem* root = tree_.root();
  if (root == nullptr || root->children.empty()) return std::string();
  std::string bytes = std::string("<?xml version=\"1.0\"?>") + kEnd +
                      "<?xml-stylesheet type=\"text/xsl\" href=\"hubdef.xsl\" ?>" + kEnd + kEnd +
                      "<ENTERPRISE>" + kEnd;
  for (const auto& hub : root->children) {
    CollectHubFromTree(hub.get());
    // A refused hub appends nothing, and the remaining hubs are still written.
    WriteHubEntry(&bytes);
  }
  bytes += std::string(kEnd) + "</ENTERPRISE>";
  return bytes;
}

void HubEditor::Warn(const std::string& pattern, const std::string& argument) {
  // The argument replaces {0} in the pattern; both are converted from UTF-8 for the formatter and
  // the result back again.
  icu::Formattable arguments[] = {icu::Formattable(icu::UnicodeString::fromUTF8(argument))};
  icu::UnicodeString formatted;
  UErrorCode status = U_ZERO_ERROR;
  Format(icu::UnicodeString::fromUTF8(pattern), arguments, 1, formatted, status);
  std::string text;
  formatted.toUTF8String(text);
  if (warning_) warning_(text);
}

bool HubEditor::SaveHubFile() {
  // Built before the file is touched. A tree without hubs gives no bytes, so saving it empties the
  // file.
  const std::string bytes = HubFileBytes();
  struct stat existing {};
  int written = 0;
  // lstat does not follow a symbolic link, so a link counts as an existing file even when its
  // target is gone.
  if (lstat(file_.c_str(), &existing) == 0) {
    // Under the hub list's lock, shared with the engine's own edits; the backup follows
    // a replace that succeeded, so a failed one leaves both files as they were.
    qfn::LockedFileOptions options;
    // Keeps the existing file's permission bits and drops the file type bits; the backup gets the
    // same mode.
    options.mode = existing.st_mode & 07777;
    std::string before;
    written =
        qfn::UpdateLockedFile(file_, options, [&](const std::string& current, std::string* next) {
          // Taken inside the callback, so the backup holds the content this update was handed, not
          // an earlier reading.
          before = current;
          *next = bytes;
          return 0;
        });
    if (written == 0)
      qfn::ReplaceFile(backup_, before, options.mode);  // a failed copy is not reported
  } else {
    struct stat directory {};
    if (stat(directory_.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
      // Creates the last level only, so the parent directory must exist. The mode is further
      // limited by the process umask.
      if (mkdir(directory_.c_str(), 0750) != 0) {
        Warn(texts_.noDirectory, directory_);
        return false;
      }
    }
    written = qfn::ReplaceFile(file_, bytes, 0640);
  }
  // Both branches report through the same value, where anything but 0 is a failure.
  if (written != 0) {
    Warn(texts_.noFile, file_);
    return false;
  }
  return true;
}

}  // namespace svchubs
