/*
 * Collects one Windows performance object through PDH and turns its counters into result rows.
 * Construction opens the query, works out host and logon, and translates the English object name
 * by way of its index; counters read from the definition wait in pending_ until start() adds them
 * to the query. For a remote host, translation and adding are put off until the first collection,
 * when startRemote() has logged on. Each collection then refreshes the metrics' raw arrays, takes
 * the instance names from one counter and builds a row per name. perm_failed_ is the shared stop
 * flag: once it is set, no further data is collected.
 */
#include "gnxhost_perfmon/query_class.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "gnxhost_logon/win_authentication.h"
#include "gnxhost_perfmon/index_dictionary.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_perfmon/query_class_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_runtime/xml_parser.h"
#include "qfn/bss1.h"
#include "src/perfmon_settings.h"

namespace gnxhost {

namespace {

constexpr int32_t kPerfObjectType = 1;
const std::string kStars60(60, '*');

// Overwrites a password before it is let go.
void Forget(std::optional<std::u16string>* secret) {
  // The characters are overwritten in place first, because reset() alone destroys the string
  // without clearing its memory.
  if (*secret) std::fill(secret->value().begin(), secret->value().end(), u'\0');
  secret->reset();
}

// An absent text stays absent and does not become an empty one. This matters for remote_host_,
// where having no value means the local machine.
std::optional<std::u16string> Wide(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Utilities::utf8ToWide(text->c_str());
}

// Returns null for a missing attribute, which keeps it apart from an empty one. The pointer
// belongs to the map entry and is good only as long as that entry is unchanged.
const char* Text(const ElementAttributes& attributes, const char* name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : it->second.c_str();
}

}  // namespace

QueryClass::QueryClass(const char* application, const char* group, const char* object_name,
                       const char* instance, bool show_instance, IndexDictionary* dictionary)
    : ResultsManager(application, group, kPerfObjectType) {
  xmlConstructorHelper(object_name, instance, show_instance, dictionary);
}

// Makes a local group for all instances from an object name alone, without reading host or logon
// settings. Unlike a group from the definition, it fails for good when the object name cannot be
// translated.
QueryClass::QueryClass(const char* object_name, IndexDictionary* dictionary)
    : ResultsManager("INGORED", "IGNORED", kPerfObjectType) {
  GNX_TRACE_FUNCTION();
  asterisk_valid_ = false;
  object_name_ = object_name ? object_name : "";
  instance_ = u"*";
  if (PdhOpenQueryA(nullptr, 0, &query_) != 0) {
    GNX_TRACE(trace::kError, "Error on  PdhOpenQuery.  Perm Failing class %s\n",
              object_name_.c_str());
    perm_failed_ = true;
    setSendRows(false);
    return;
  }
  // Must be set before the next call, which reads it to choose between stopping and going on with
  // the English name.
  stop_when_untranslated_ = true;
  setDictionaryValues(dictionary, object_name_.c_str());
}

// Builds a subnode's group anew from the attribute texts kept by the source, so the copy opens its
// own PDH query and owns its own metrics. Settings that depend on the subnode key are worked out
// again for the new key.
QueryClass::QueryClass(const QueryClass& source, const char* subnode_key)
    : ResultsManager(source, subnode_key, false), element_attributes_(source.element_attributes_) {
  GNX_TRACE_FUNCTION();
  const char* instance = Text(element_attributes_, "instance");
  const char* show = Text(element_attributes_, "showInstance");
  // The null dictionary puts off the name translation. startRemote() picks the dictionary later,
  // once the logon has shown whether the host is this machine.
  xmlConstructorHelper(Text(element_attributes_, "class"), instance,
                       show != nullptr && std::strcmp(show, "true") == 0, nullptr);
  for (const ElementAttributes& attributes : source.metric_element_attributes_) {
    StringHashtable table;
    // The table only lends the texts of the copied attributes.
    for (const auto& [key, value] : attributes)
      table.put(key.c_str(), const_cast<char*>(value.c_str()));
    bool computed = attributes.count("op") != 0 || attributes.count("formula") != 0;
    Metric* metric = computed ? new Metric() : new QueryClassMetric();
    XMLConfigParser::initializeMetric(metric, table);
    // Kept in the copy too, so that a copy can itself serve as the source of another one.
    addMetricElementAttributes(attributes);
    if (computed)
      addComputedMetric(metric);
    else
      addQuery(static_cast<QueryClassMetric*>(metric));
  }
}

QueryClass::~QueryClass() {
  GNX_TRACE_FUNCTION();
  // The handle is null when the query could not be opened. Closing the query also closes the
  // counters added to it, so they need no closing of their own.
  if (query_) {
    PDH_STATUS status = PdhCloseQuery(query_);
    if (status != 0)
      GNX_TRACE(trace::kError, "Error on  PdhCloseQuery for class %s error=%d\n",
                object_name_.c_str(), static_cast<int>(status));
  }
  clearResultSet();
  Forget(&password_);
}

// Shared by the constructors for the definition and for subnodes. The query is opened before the
// host is known, and a failure there ends the setup early. With a subnode key the host, user and
// password come from that subnode's configuration and all three are required; without one they are
// optional, and no host means local collection.
void QueryClass::xmlConstructorHelper(const char* object_name, const char* instance,
                                      bool show_instance, IndexDictionary* dictionary) {
  GNX_TRACE_FUNCTION();
  const char* asterisk = qfn::ReadSetting(perfmon_settings::kAsteriskIsValidInstance);
  asterisk_valid_ = asterisk != nullptr && strcasecmp(asterisk, "true") == 0;
  const char* key = getSubnodeKey();
  const char* type = getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  object_name_ = Utilities::substituteEnvVars(object_name ? object_name : "", key ? type : nullptr,
                                              key, false);
  if (PdhOpenQueryA(nullptr, 0, &query_) != 0) {
    GNX_TRACE(trace::kError, "Error on  PdhOpenQuery.  Perm Failing class %s\n",
              object_name_.c_str());
    // A null handle makes the destructor skip the close and start() skip adding counters.
    query_ = nullptr;
    perm_failed_ = true;
    setSendRows(false);
    return;
  }
  std::string substituted =
      Utilities::substituteEnvVars(instance ? instance : "", key ? type : nullptr, key, false);
  instance_ = Utilities::utf8ToWide(substituted.c_str());
  setInstanceNameColumn(show_instance);
  if (key) {
    const char* product_code = BSS1_GetEnv("XDP_PRODUCT_CODE", "");
    std::optional<std::string> index = getSubnodeIndex(product_code, key, type);
    if (!index) {
      GNX_TRACE(trace::kError,
                "ERROR: Could not find config index for subnode AG, pc = %s, key = %s, pfx = %s\n",
                product_code ? product_code : "", key, type ? type : "");
      GNX_TRACE(trace::kError, "Disabling this attribute group\n");
      // With this status getPerfErrorCode() returns the stored code as it is, even though the
      // group has no rows.
      object_status_ = 1;
      error_code_ = kPerfSubnodeNotFound;
      // Disabled for good, so that its first collection does not report the missing
      // counters (code 3) in place of the missing configuration.
      perm_failed_ = true;
      return;
    }
    auto host = getSubnodeConfigurationVariable(product_code, type, "WIN_HOST", index->c_str());
    auto user = getSubnodeConfigurationVariable(product_code, type, "WIN_USER", index->c_str());
    auto password =
        getSubnodeConfigurationVariable(product_code, type, "WIN_PASSWORD", index->c_str());
    // One missing value is enough to stop the group. The values that were found are still stored
    // below, so the password is erased by the destructor as usual.
    if (!host || !user || !password) {
      GNX_TRACE(trace::kError,
                "Failed to retrieve remote WMI/Perfmon configuration from environment, failing\n");
      perm_failed_ = true;
    }
    remote_host_ = Wide(host);
    user_ = Wide(user);
    password_ = Wide(password);
    // Wide() made its own copy, which Forget() erases later. This narrow copy has to be
    // overwritten separately.
    if (password) std::fill(password->begin(), password->end(), '\0');
  } else {
    remote_host_ = Wide(getConfigurationProperty("WIN_HOST"));
    user_ = Wide(getConfigurationProperty("WIN_USER"));
    std::optional<std::string> password = getConfigurationProperty("WIN_PASSWORD");
    password_ = Wide(password);
    if (password) std::fill(password->begin(), password->end(), '\0');
  }
  // Only a local object can be translated now. For a remote one the lookup asks the remote
  // machine, so it waits until startRemote() has logged on.
  if (dictionary && !remote_host_) setDictionaryValues(dictionary, object_name_.c_str());
}

// Gets the localized object name in two steps: the dictionary turns the English name into index
// numbers, then PDH turns an index into the name used on the target machine. No index means the
// object is unknown there, which stops the group for good.
void QueryClass::setDictionaryValues(IndexDictionary* dictionary, const char* object_name) {
  GNX_TRACE_FUNCTION();
  dictionary_ = dictionary;
  const char* indexes = dictionary ? dictionary->lookupIndexValue(object_name) : nullptr;
  if (!indexes) {
    GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
    GNX_TRACE(trace::kError, "Invalid index value for class %s.\n", object_name);
    GNX_TRACE(trace::kError, "This means the class was never installed.\n");
    GNX_TRACE(trace::kError, "Stopping this class from collecting data!!!!!!!\n");
    GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
    perm_failed_ = true;
    setSendRows(false);
    object_status_ = 1;
    error_code_ = kPerfObjectNotFound;
    // The English name is filled in even though the group has failed. start() then finds a name
    // and drops its pending list instead of waiting for another call.
    translated_object_ = Utilities::utf8ToWide(object_name);
    return;
  }
  if (perm_failed_) return;
  // atoi() stops at the first character that is no digit, so of several indexes only the first is
  // used: "230 232" gives 230.
  if (!getTranslatedPDHClassName(std::atoi(indexes))) {
    GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
    GNX_TRACE(trace::kError, "Error getting the translated name for class %s.\n", object_name);
    if (stop_when_untranslated_) {
      GNX_TRACE(trace::kError, "Stopping this class from collecting data!!!!!!!\n");
      GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
      perm_failed_ = true;
      setSendRows(false);
      object_status_ = 1;
      error_code_ = kPerfObjectNotFound;
      return;
    }
    GNX_TRACE(trace::kError, "Continuing with English name\n");
    GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
    // The group is not failed here. If PDH refuses the English paths as well, the first collection
    // finds no added counter and stops the group then.
    translated_object_ = Utilities::utf8ToWide(object_name);
  }
}

// Sets translated_object_ only on success and leaves it alone otherwise. A null host asks the
// local machine.
bool QueryClass::getTranslatedPDHClassName(int32_t index) {
  GNX_TRACE_FUNCTION();
  char16_t name[1025] = {};
  uint32_t chars = 1025;
  PDH_STATUS status = PdhLookupPerfNameByIndexW(remote_host_ ? remote_host_->c_str() : nullptr,
                                                static_cast<uint32_t>(index), name, &chars);
  if (status != 0) {
    GNX_TRACE(trace::kError, "Error on PdhLookupPerfNameByIndex %08X\n", status);
    GNX_TRACE(trace::kError, "Class with index %d does not exist?\n", index);
    return false;
  }
  // An empty name counts as a failure despite the good status, since a counter path built from it
  // would name no object.
  if (name[0] == u'\0') {
    GNX_TRACE(trace::kError,
              "PdhLookupPerfNameByIndexW() returned empty string, this is a known PDH bug on "
              "some versions of Windows.\n");
    return false;
  }
  translated_object_ = std::u16string(name);
  return true;
}

void QueryClass::tracePermFailed(const char* metric_name) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
  GNX_TRACE(trace::kError,
            "This class is in a perm failed state.  Not collecting data for metric %s, \n",
            metric_name ? metric_name : "");
  GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
}

// Takes over the metric. In a failed group it is deleted at once; otherwise it waits in pending_
// for start(), because the host and the translated object name may not be known yet.
void QueryClass::addQuery(QueryClassMetric* metric) {
  ++num_counters_;
  if (perm_failed_) {
    tracePermFailed(metric->getMetricName());
    delete metric;
    return;
  }
  if (!pending_) pending_ = std::make_unique<std::vector<QueryClassMetric*>>();
  // pending_ only borrows the pointer. The metric goes into the group's metric list right away, so
  // the columns keep the order of the definition even though PDH learns of the counters later.
  pending_->push_back(metric);
  addMetric(metric);
}

void QueryClass::addComputedMetric(Metric* metric) { addMetric(metric); }

std::string QueryClass::hostText() const {
  return remote_host_ ? Utilities::wideToUtf8(remote_host_->c_str()) : std::string("localhost");
}

// Lets the metric build its path and adds that path to the query. A refused counter does not fail
// the group: the metric stays in the list, marked as not added, and its column shows 0.
bool QueryClass::addCounter(QueryClassMetric* metric, bool from_start) {
  GNX_TRACE_FUNCTION();
  // Must come before PdhAddCounterW(), as it creates the query string handed over there.
  metric->init(remote_host_ ? remote_host_->c_str() : nullptr,
               translated_object_ ? translated_object_->c_str() : u"", instance_.c_str(), this,
               dictionary_);
  PDH_STATUS status = PdhAddCounterW(query_, metric->getQueryString(), 0, metric->getPDHHandle());
  if (status == 0) {
    ++num_successful_;
    // The first key counter that PDH accepts names the instances. Later key counters, and key
    // counters that were refused, are not used for this.
    if (metric->getIsKey() && !key_metric_) key_metric_ = metric;
    return true;
  }
  metric->setQueryAdd(false);
  std::string object = translated_object_ ? Utilities::wideToUtf8(translated_object_->c_str()) : "";
  GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
  if (from_start)
    GNX_TRACE(trace::kError, "Error adding query for class %s on host %s.\n", object.c_str(),
              hostText().c_str());
  else
    GNX_TRACE(trace::kError, "Error adding query for class %s.\n", object.c_str());
  GNX_TRACE(trace::kError, "%s - add returned %08X\n",
            Utilities::wideToUtf8(metric->getQueryString()).c_str(), status);
  GNX_TRACE(trace::kError, "%s\n", kStars60.c_str());
  return false;
}

// Unlike the other overload, this one adds the counter to PDH at once instead of queueing it, so
// the translated object name must already be set.
void QueryClass::addQuery(const char* counter_name, bool key) {
  GNX_TRACE_FUNCTION();
  ++num_counters_;
  if (perm_failed_) {
    tracePermFailed(counter_name);
    return;
  }
  auto* metric = new QueryClassMetric();
  metric->setPortavaName(counter_name);
  metric->setMetricName(counter_name);
  metric->setRawMetricType(0);
  metric->setHidden(false);
  metric->setIsKey(key);
  metric->setSize(4);
  addCounter(metric, false);
  addMetric(metric);
}

// Adds the waiting counters to the query. For a remote group the first call returns early and
// leaves pending_ in place, which is what later makes internalCollectData() log on; startRemote()
// then calls again. Once the list is dropped, a further call adds nothing.
void QueryClass::start() {
  GNX_TRACE_FUNCTION();
  if (!translated_object_) {
    GNX_TRACE(trace::kDetail,
              "start() called but queryClass not initialized, waiting for second call\n");
    return;
  }
  if (pending_ && query_)
    for (QueryClassMetric* metric : *pending_) addCounter(metric, true);
  // Drops only the list. The metrics live on in the group.
  pending_.reset();
}

void QueryClass::initCollectData() {
  // The status is not looked at here. An error that lasts shows up again in internalCollectData(),
  // which handles it.
  if (query_) PdhCollectQueryData(query_);
}

// Finds where an instance stood in the previous collection and uses that entry up. With previous
// names "svchost", "svchost", the first call for that name gives 0, the second 1 and a third -1,
// meaning no earlier sample. Using entries up does no harm, because the list is replaced at the
// end of the collection.
int32_t QueryClass::getOldIndex(const char* name) {
  for (size_t i = 0; i < previous_instance_names_.size(); ++i) {
    std::string& previous = previous_instance_names_[i];
    if (!previous.empty() && previous == name) {
      // A second instance of the same name pairs with the next equal entry.
      previous.clear();
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t QueryClass::getPerfErrorCode() {
  if (object_status_ == 1 || getResultInstanceCount() > 0) return error_code_;
  // A group without rows reports that it has none, unless it holds the error that says
  // why (a failed logon): that one must not be hidden behind "no instances".
  return error_code_ != kPerfObjectActive ? error_code_ : kPerfNoInstancesReturned;
}

void QueryClass::printResults() {
  GNX_TRACE_FUNCTION();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for class %s\n", object_name_.c_str());
  printResultInstances();
}

ZJClientClass* QueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new QueryClass(*this, subnode_key);
}

// Logs on, picks the dictionary, translates the object and adds the waiting counters, in that
// order, since each step needs the one before. On a failed logon pending_ is left as it was, so
// the next collection tries again.
bool QueryClass::startRemote() {
  GNX_TRACE_FUNCTION();
  std::string host = hostText();
  std::string user = user_ ? Utilities::wideToUtf8(user_->c_str()) : std::string();
  GNX_TRACE(trace::kDetail,
            "First data collection against remote host %s, authenticating as user %s\n",
            host.c_str(), user.c_str());
  int32_t result = winAuthentication().authenticate(
      remote_host_->c_str(), user_ ? user_->c_str() : u"", password_ ? password_->c_str() : u"");
  if (result != WinAuthentication::kImpersonating && result != WinAuthentication::kLocalHost) {
    GNX_TRACE(trace::kError, "Authentication failed against host %s as user %s, return code = %d\n",
              host.c_str(), user.c_str(), result);
    error_code_ = kPerfAuthenticationFailed;
    return false;
  }
  IndexDictionary* dictionary = nullptr;
  if (result == WinAuthentication::kLocalHost) {
    // The host turned out to be this machine. Clearing it makes the lookups and counter paths
    // below local, and the user and password have no further use.
    remote_host_.reset();
    user_.reset();
    Forget(&password_);
    dictionary = &localIndexDictionary();
  } else {
    dictionary = &remoteIndexDictionary(*remote_host_);
  }
  // Clears the code of an earlier failed logon. It has to happen before the next call, which may
  // store an error of its own.
  error_code_ = kPerfObjectActive;
  setDictionaryValues(dictionary, object_name_.c_str());
  start();
  // The counters are added on the connection now made; the collections run under the
  // program's own identity.
  qlogon::RevertToSelf();
  initCollectData();
  return true;
}

// Runs one collection: logs on if that is still due, samples the query, refreshes every added
// counter, then writes one row per instance name. Names and raw arrays are matched by position
// alone, so the order of both must stay untouched between the steps.
void QueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  // start() drops pending_, so after one successful logon this block is not entered again.
  if (remote_host_ && pending_ && !perm_failed_) {
    if (!startRemote()) return;
  }
  // Checked only here because a remote group has no counters before its logon. A group made up
  // solely of computed metrics ends up here too.
  if (num_successful_ == 0 && !perm_failed_) {
    object_status_ = 1;
    error_code_ = kPerfCounterNotFound;
    perm_failed_ = true;
    const char* key = getSubnodeKey();
    GNX_TRACE_ALWAYS("%s\n", kStars60.c_str());
    GNX_TRACE_ALWAYS("Class %s is in a perm failed state in subnode %s.  Not collecting data\n",
                     object_name_.c_str(), key ? key : "N/A");
    GNX_TRACE_ALWAYS("%s\n", kStars60.c_str());
  }
  if (perm_failed_) return;

  PDH_STATUS status = PdhCollectQueryData(query_);
  // Having no data does not end the collection, so the arrays and names below are still renewed.
  // On other errors the method returns with both untouched, and they still match each other next
  // time.
  if (status == PDH_NO_DATA) {
    error_code_ = kPerfNoInstancesReturned;
    GNX_TRACE(trace::kState,
              "Error collecting query data for class %s host %s.  Error is PDH_NO_DATA.\n",
              object_name_.c_str(), hostText().c_str());
  } else if (status != 0) {
    GNX_TRACE(trace::kError, "Error collecting query data for class %s host %s.  Error is %08X.\n",
              object_name_.c_str(), hostText().c_str(), status);
    return;
  } else if (error_code_ == kPerfNoInstancesReturned) {
    // Instances are back: the code of an earlier empty collection no longer holds.
    error_code_ = kPerfObjectActive;
  }

  std::vector<std::string> names;
  bool names_taken = false;
  for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* metric = dynamic_cast<QueryClassMetric*>(static_cast<Metric*>(c.getCurrentElement()));
    if (!metric || !metric->wasQueryAddedOk()) continue;
    // Has to run for each added counter, even after the names are taken, because it also moves the
    // last sample into the "previous" place. Skipping one would pair its values with the wrong
    // collection.
    metric->updateValues();
    // Without a key counter, the first counter that was added supplies the names for the whole
    // group.
    if (!names_taken && !key_metric_) {
      metric->getInstanceNames(&names, false);
      names_taken = true;
    }
  }
  // Instances named by the key counter's values: the process identifiers keep processes
  // of the same name apart.
  if (key_metric_) key_metric_->getInstanceNames(&names, true);

  // The namespace must be spelled out: the member of the same name hides the free function that
  // takes a group name.
  AttributeGroupMeta* meta = gnxhost::getAttributeGroupMeta(getAttributeGroup());
  bool has_name_attribute = meta != nullptr && meta->findAttribute("NAME") != nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Filtered while the rows are built and not removed from names, so that i remains the
    // instance's position in the raw arrays.
    if (name == "*" && !asterisk_valid_ && has_name_attribute) {
      GNX_TRACE(trace::kDetail,
                "Filtering out instance named \"*\".  To include this instance, set "
                "GNX_DP_PERFMON_ASTERISK_IS_VALID_INSTANCE=true in the ENV file\n");
      continue;
    }
    // Pairs the instance with its earlier sample even if it has moved. With "A", "B" before and
    // "B", "A" now, row 0 is "B" and gets old index 1.
    int32_t old = getOldIndex(name.c_str());
    auto row = std::make_unique<ResultInstance>(name.c_str(), getMetricCount());
    // Each metric gets a cell in list order, so the columns line up. Computed metrics and refused
    // counters get a 0.
    for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* metric = static_cast<Metric*>(c.getCurrentElement());
      auto* counter = dynamic_cast<QueryClassMetric*>(metric);
      if (counter && counter->wasQueryAddedOk())
        row->addMetric(counter->calculate(static_cast<int32_t>(i), old));
      else
        row->addMetric(std::make_unique<ResultMetric>(metric, int32_t{0}));
    }
    addResultInstance(std::move(row));
  }
  // Stored last, after getOldIndex() has searched the former list. The next updateValues() turns
  // the current arrays into the previous ones, and these names describe exactly those.
  previous_instance_names_ = std::move(names);
}

}  // namespace gnxhost
