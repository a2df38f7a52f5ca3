// The post application: a "QAVPOST" metafile's when one loads, else the engine's own,
// with the five post attributes.
#include <cstring>
#include <string>

#include "post_settings.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/post_provider.h"
#include "xdpudp/release.h"
#include "xdpudp/trace_component.h"

namespace {

// Builds the data model that post messages are loaded into: an application, its table and that
// table's source with attributes. QAVP_DefineDPpostApplication tries the metafile first and turns
// to BuiltInApplication when that yields no source. BuiltInApplication makes the application and
// table, then leaves the source and its attributes to BuildSource. A step that fails returns null
// to its caller, and BuiltInApplication releases the application it had begun. Whichever model is
// used, the source's node name gets its suffix last.
RAS1_EPB application_trace = {"post_application", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kPostMetafile = "QAVPOST";

struct AttributeDefinition {
  const char* name;
  const char* type;
  bool unicode;  // "U" in its place with globalization
  const char* size;
  const char* help;
};

// The order matters: post_messages.cpp fills the first three by position and gives the message's
// fields to the rest in turn. With the predefined categories, "disk full;W" puts "disk full" in
// Post_Text and W in Post_Category, which then becomes "Warning".
constexpr AttributeDefinition kPostAttributes[] = {
    {"Post_Time", "TDCU", false, "16", "The time when the message was received."},
    {"Post_Origin", "DCU", false, "32", "The hostname that sent the message."},
    {"Post_Ack_Stamp", "DCU", false, "26",
     "A unique identifier generated for each received message."},
    {"Post_Text", "DCU", true, "512", "The text of the message sent to the Post Data Provider."},
    {"Post_Category", "DCU", false, "16",
     "One of the ten predefined Post Data Provider message categories."},
};

// The copy includes the terminating NUL and belongs to engine storage, so it is released with
// QAV0_FreeStorage. Null when no storage was given, which callers must allow for.
char* Copy(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Null if any link is missing, so one test of the result covers application, table and source.
SourceEntry* FirstSource(ApplicationEntry* application) {
  TableEntry* table = application != nullptr ? application->pTE : nullptr;
  return table != nullptr ? table->pSE : nullptr;
}

// The source with its end delimiter and attributes; null when one could not be made.
SourceEntry* BuildSource(DP_Anchor* anchor, ApplicationEntry* application, TableEntry* table) {
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr) return nullptr;
  // The end delimiter is set before the attributes, which take a copy of it.
  source->pAttrDelimiterEnd = Copy(";");
  // When the copy failed the size is 0, and the message loader then falls back to ";" by itself.
  source->AttrDelimiterEndSize = source->pAttrDelimiterEnd != nullptr ? 1 : 0;
  source->BuiltInSource = 1;  // its take-action commands are the engine's own
  for (const AttributeDefinition& d : kPostAttributes) {
    // A local string, because data() gives writable characters, which the literals in the table
    // are not.
    std::string type = d.unicode && anchor->GlobalizationEnabled != 0 ? "U" : d.type;
    if (QAVP_InitializeAttrEntry(anchor, source, d.name, type.data(), d.size, 0, 0, d.help,
                                 nullptr) == nullptr) {
      POST_ERROR(application_trace,
                 "*** Failed to initialize AttributeEntry control block for Application <%s> "
                 "Table <%s> Attribute <%s>\n",
                 application->ApplName, table->TableName, d.name);
      // Nothing is released here: on null the caller releases the whole application.
      return nullptr;
    }
  }
  // Taken from the array, so a row added there changes all three counts with it.
  constexpr auto kCount = static_cast<int16_t>(std::size(kPostAttributes));
  table->AttrCount = table->VisibleAttrCount = table->PlainAttrCount = kCount;
  return source;
}

ApplicationEntry* BuiltInApplication(DP_Anchor* anchor) {
  using namespace xdpudp::settings;
  const char* name = ReadPostSetting(kPostApplName);
  const char* group = ReadPostSetting(kPostGroupName);
  const char* ttl = ReadPostSetting(kPostApplTTL);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(
      anchor, name, 1, "The Messages, Alerts, Status (VUD) application.");
  if (application == nullptr) {
    POST_ERROR(application_trace,
               "*** Failed to initialize Post DP ApplicationEntry control block for Application "
               "<%s>\n",
               name);
    return nullptr;
  }
  // Freed before the pointers are overwritten, or whatever the initializer left in them would
  // leak.
  QAV0_FreeStorage(&application->pMetaFileName);
  QAV0_FreeStorage(&application->pMetaFileKey);
  application->pMetaFileName = Copy(kPostMetafile);
  application->pMetaFileKey = Copy(kPostMetafile);
  TableEntry* table = QAVP_InitializeTableEntry(
      application, group, "S", ttl, "The collection of VUD attributes for the Post Data Provider.",
      QAVP_DP_POST);
  if (table == nullptr) {
    POST_ERROR(application_trace,
               "*** Failed to initialize TableEntry control block for Application <%s> Table "
               "<%s>\n",
               name, group);
    // From here on the application exists, so each failure has to release it before returning
    // null.
    QAVP_ReleaseApplResources(anchor, application, 1);
    return nullptr;
  }
  if (BuildSource(anchor, application, table) == nullptr) {
    POST_ERROR(application_trace,
               "*** Failed to initialize SourceEntry control block for Application <%s> Table "
               "<%s>\n",
               name, group);
    QAVP_ReleaseApplResources(anchor, application, 1);
    return nullptr;
  }
  return application;
}

}  // namespace

ApplicationEntry* QAVP_DefineDPpostApplication(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  int reason = 0;
  int alreadyDefined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor, kPostMetafile, -1, 0, &reason, &alreadyDefined, 1);
  // A model without a source has nowhere to load a message, so it is released before the built-in
  // one takes its place.
  if (application == nullptr || FirstSource(application) == nullptr) {
    if (application != nullptr) QAVP_ReleaseApplResources(anchor, application, 1);
    application = BuiltInApplication(anchor);
  }
  SourceEntry* source = FirstSource(application);
  if (source == nullptr) return nullptr;
  std::string node = source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
  // The new name is made before the old one is freed, so a failed copy leaves the old name in
  // place. "HOST1" becomes "HOST1POSTdp", and a missing name becomes "POSTdp".
  if (char* named = Copy(node + "POST" + "dp"); named != nullptr) {
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->pSourceNodeName = named;
  }
  return application;
}
