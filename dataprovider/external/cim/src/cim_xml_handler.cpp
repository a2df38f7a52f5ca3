/*
 * Turns the parser's callbacks over a CIM-XML body into result rows and an error code. state_
 * follows the nesting from outside through INSTANCENAME to INSTANCE, while tag_, name_ and type_
 * tell characters() what the next text belongs to. Property values gather by name in values_; the
 * closing INSTANCE tag makes buildRow match them with the metrics, store the row and clear the
 * state for the next instance.
 */
#include "gnxhost_cim/cim_xml_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"

namespace gnxhost {

namespace {

const char* Attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

// Only TRUE and true count as true; True gives 0. A missing or blank text gives -1.
std::string BooleanText(const char* text) {
  if (text == nullptr || *text == '\0') return "-1";
  if (strcmp(text, "TRUE") == 0 || strcmp(text, "true") == 0) return "1";
  return "0";
}

// yyyymmddhhmmss.mmmmmmsutc becomes the year less 1900 ("%03d"), the ten characters of
// month to second, and "000". A short text gives what its characters reach.
std::string DatetimeText(const char* text) {
  size_t length = strlen(text);
  char year[5] = {};
  memcpy(year, text, length < 4 ? length : 4);
  char head[16];
  // The padding keeps a full text at 3 + 10 + 3 = 16 characters: the year 1999 gives 099.
  snprintf(head, sizeof head, "%03d", atoi(year) - 1900);
  std::string result = head;
  if (length > 4) result.append(text + 4, length - 4 < 10 ? length - 4 : 10);
  result += "000";
  return result;
}

}  // namespace

// buildRow moves the handler's own copy of the cursor, not the caller's. Null metrics are allowed
// and give rows that carry only the instance name.
CIMXMLHandler::CIMXMLHandler(const ListCursor* metrics, int32_t metric_count)
    : metrics_(metrics ? std::make_unique<ListCursor>(*metrics) : nullptr),
      metric_count_(metric_count) {}

// rows_ and the error code are not reset here, so a second read adds to the first;
// internalCollectData uses a new handler for each answer.
bool CIMXMLHandler::read(char* body) {
  SimpleXMLParser parser(this);
  return parser.parse(body);
}

void CIMXMLHandler::startElement(const char* name, const StringHashtable& attributes) {
  GNX_TRACE_BLOCK();
  switch (state_) {
    case State::kOutside:
      if (strcmp(name, "INSTANCENAME") == 0) {
        const char* class_name = Attribute(attributes, "CLASSNAME");
        instance_name_ = class_name ? class_name : "";
        state_ = State::kInstanceName;
        key_count_ = 0;
      } else if (strcmp(name, "ERROR") == 0) {
        const char* code = Attribute(attributes, "CODE");
        const char* description = Attribute(attributes, "DESCRIPTION");
        error_code_ = code ? atoi(code) : 0;
        error_description_ = description ? description : "";
      } else if (strcmp(name, "INSTANCE") == 0) {
        state_ = State::kInstance;
      }
      break;
    case State::kInstanceName:
      if (strcmp(name, "KEYBINDING") == 0) {
        const char* key = Attribute(attributes, "NAME");
        // With characters() adding the quoted values, this builds names such as
        // CIM_Process.Handle="42",CSName="H1": a dot before the first key, commas before the rest.
        instance_name_ += key_count_ == 0 ? "." : ",";
        name_ = key ? key : "";
        instance_name_ += name_;
        ++key_count_;
      } else if (strcmp(name, "KEYVALUE") == 0) {
        tag_ = Tag::kKeyValue;
        const char* type = Attribute(attributes, "VALUETYPE");
        have_type_ = type != nullptr;
        type_ = type ? type : "";
      } else if (strcmp(name, "INSTANCE") == 0) {
        // The end of INSTANCENAME leaves the state as it is, so the INSTANCE that follows it is
        // met here.
        state_ = State::kInstance;
      }
      break;
    case State::kInstance:
      if (strcmp(name, "PROPERTY") == 0 || strcmp(name, "PROPERTY.ARRAY") == 0) {
        const char* property = Attribute(attributes, "NAME");
        const char* type = Attribute(attributes, "TYPE");
        name_ = property ? property : "";
        have_type_ = type != nullptr;
        type_ = type ? type : "";
        // Only string arrays are joined. Of a numeric array the first value stays, because
        // characters() drops later ones.
        is_array_ = strcmp(name, "PROPERTY.ARRAY") == 0 && type_ == "string";
        if (is_array_) GNX_TRACE(trace::kDetail, "Setting isArray=true for %s\n", name_.c_str());
      } else if (strcmp(name, "VALUE") == 0) {
        tag_ = Tag::kValue;
      }
      break;
  }
}

void CIMXMLHandler::characters(const char* text) {
  GNX_TRACE_BLOCK();
  if (tag_ == Tag::kNone) {
    GNX_TRACE(trace::kState,
              "Could not process Characters in XML - no currentTag was found value=%s\n", text);
    return;
  }
  if (!have_type_) {
    GNX_TRACE(trace::kState, "Could not process Characters in XML - no type was found value=%s\n",
              text);
    return;
  }
  if (tag_ == Tag::kKeyValue) {
    instance_name_ += "=\"";
    instance_name_ += text;
    instance_name_ += "\"";
    return;
  }
  if (type_ == "boolean") {
    if (*text == '\0')
      GNX_TRACE(trace::kError, "Blank boolean value, assigning N/A with -1 value\n");
    values_[name_] = BooleanText(text);
  } else if (type_ == "datetime") {
    values_[name_] = DatetimeText(text);
  } else if (is_array_) {
    // The values a and b become a,b. The flag is needed because array_value_ can be empty after a
    // blank first element, and the comma is still due then.
    if (have_array_value_) array_value_ += ",";
    array_value_ += text;
    have_array_value_ = true;
  } else if (values_.count(name_) != 0) {
    GNX_TRACE(trace::kDetail, "Not string value, tossing additional value %s\n", text);
  } else {
    values_[name_] = text;
  }
}

void CIMXMLHandler::endElement(const char* name) {
  GNX_TRACE_BLOCK();
  if (strcmp(name, "KEYVALUE") == 0) {
    tag_ = Tag::kNone;
  } else if (strcmp(name, "INSTANCENAME") == 0) {
    GNX_TRACE(trace::kDetail, "Instance name = %s\n", instance_name_.c_str());
  } else if (strcmp(name, "VALUE") == 0) {
    tag_ = Tag::kNone;
    if (!is_array_ && values_.count(name_) == 0) {
      GNX_TRACE(trace::kDetail, "End of value element, no value stored for attribute %s\n",
                name_.c_str());
      // Without this a blank boolean would reach a numeric metric as 0, the same as false.
      if (type_ == "boolean") values_[name_] = "-1";
    }
  } else if (strcmp(name, "PROPERTY.ARRAY") == 0 && is_array_) {
    if (have_array_value_) values_[name_] = array_value_;
    array_value_.clear();
    have_array_value_ = false;
    is_array_ = false;
  } else if (strcmp(name, "INSTANCE") == 0 && state_ == State::kInstance) {
    buildRow();
  }
}

void CIMXMLHandler::buildRow() {
  GNX_TRACE_BLOCK();
  auto row = std::make_unique<ResultInstance>(instance_name_.c_str(), metric_count_);
  if (metrics_) {
    for (metrics_->setToFirst(); metrics_->hasMoreElements(); metrics_->setToNext()) {
      const auto* metric = static_cast<const Metric*>(metrics_->getCurrentElement());
      if (metric->isDerived() || metric->getMetricType() != 0)
        continue;  // the results manager fills it
      const char* source = metric->getMetricName();
      auto found = source ? values_.find(source) : values_.end();
      if (found == values_.end())
        GNX_TRACE(trace::kDetail, "Missing metric %s\n", source ? source : "");
      // text points into values_, so it has to be used before values_.clear() below. A missing
      // property still adds a metric, blank for type 1 and 0 otherwise, so the row keeps its
      // columns.
      const char* text = found == values_.end() ? nullptr : found->second.c_str();
      if (metric->getRawMetricType() == 1) {
        auto value = std::make_unique<UTF8String>();
        value->initFromUTF8String(text ? text : "");
        row->addMetric(std::make_unique<ResultMetric>(metric, std::move(value)));
      } else {
        row->addMetric(parseNumericString(metric, text ? text : "0"));
      }
    }
  }
  rows_.push_back(std::move(row));
  // Left in place, old values would win over those of the next instance, since characters() keeps
  // the first value stored under a name.
  values_.clear();
  array_value_.clear();
  have_array_value_ = false;
  is_array_ = false;
  state_ = State::kOutside;
}

// Only traces; rows finished before the error stay in rows_.
void CIMXMLHandler::fatalError(const char* message) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "Error found: %s\n", message);
}

}  // namespace gnxhost
