/*
 * Builds the CIM-XML messages as plain strings and does no input or output itself. A request is
 * put together in a fixed order: FrameHead opens the message, Namespace names the target, the
 * builder adds its parameters and kFrameTail closes what FrameHead opened. Requests and the export
 * response draw their message IDs from one atomic counter. Base64 encoding and the splitting and
 * joining of namespace paths stand beside the builders as independent helpers.
 */
#include "gnxhost_cim/cim_messages.h"

#include <atomic>
#include <cstring>

#include "qfn/xml_text.h"

namespace gnxhost {

namespace {

std::atomic<int32_t> message_counter{0};

// The text is passed on as a C string, so anything after an embedded NUL is dropped.
std::string Escaped(const std::string& text) {
  std::string out;
  sanitizeString(text.c_str(), &out);
  return out;
}

// Leaves four elements open: CIM, MESSAGE, SIMPLEREQ and IMETHODCALL. The method name is inserted
// unescaped, so it must be plain text such as the literals used below. Each call uses up a message
// ID.
std::string FrameHead(const char* method) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n";
  body += "<MESSAGE ID=\"" + std::to_string(NextCIMMessageId()) + "\" PROTOCOLVERSION=\"1.0\">\n";
  body += "<SIMPLEREQ>\n<IMETHODCALL NAME=\"";
  body += method;
  body += "\">\n";
  return body;
}

// Closes FrameHead's four elements in reverse order; a change to one needs the matching change in
// the other.
const char kFrameTail[] = "</IMETHODCALL>\n</SIMPLEREQ>\n</MESSAGE>\n</CIM>\n";

// line_feeds: a line feed after the opening element and after each part.
std::string Namespace(const std::vector<std::string>& ns, bool line_feeds) {
  // Parts are written outermost first: {"root", "cimv2"} gives two NAMESPACE elements in that
  // order. The line feeds change only the white space.
  std::string text = "<LOCALNAMESPACEPATH>";
  if (line_feeds) text += "\n";
  for (const std::string& part : ns) {
    text += "<NAMESPACE NAME=\"" + Escaped(part) + "\"/>";
    if (line_feeds) text += "\n";
  }
  return text + "</LOCALNAMESPACEPATH>\n";
}

std::string KeyBindingLines(const CIMProperties& keys) {
  std::string text;
  for (const auto& [name, value] : keys) {
    text += "<KEYBINDING NAME=\"" + Escaped(name) + "\">\n";
    text += "<KEYVALUE VALUETYPE=\"string\">" + Escaped(value) + "</KEYVALUE>\n";
    text += "</KEYBINDING>\n";
  }
  return text;
}

// Creating and deleting a subscription both use this, so equal keys give the same reference text
// and the deletion names what the creation made. class_name is not escaped.
std::string Reference(const char* class_name, const CIMProperties& keys) {
  return std::string("<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"") + class_name + "\">\n" +
         KeyBindingLines(keys) + "</INSTANCENAME>\n</VALUE.REFERENCE>\n";
}

}  // namespace

// The increment is atomic and returns the new value, so the first ID is 1 and concurrent callers
// get different ones.
int32_t NextCIMMessageId() { return ++message_counter; }

// Quotes are covered because the result goes into double-quoted attribute values as well as
// element text.
void sanitizeString(const char* text, std::string* output) {
  qfn::AppendXmlEscaped(*output, text, qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlControls);
}

// Null or empty input returns false and leaves output alone. As an example, "Hi" (0x48 0x69) forms
// the group 0x486900, whose sextets 18, 6 and 36 give "SGk", and one "=" fills the fourth place.
bool EncodeBase64(const char* input, std::string* output) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (input == nullptr || *input == '\0') return false;
  // Unsigned bytes matter here: a signed char of 0x80 or more would extend its sign into the upper
  // bits of the group.
  const auto* bytes = reinterpret_cast<const unsigned char*>(input);
  size_t length = strlen(input);
  std::string out;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t group = bytes[i] << 16;
    if (i + 1 < length) group |= bytes[i + 1] << 8;
    if (i + 2 < length) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    // A missing second byte pads both last places, a missing third only the final one.
    out += i + 1 < length ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < length ? kAlphabet[group & 63] : '=';
  }
  *output = std::move(out);
  return true;
}

// Both slash kinds separate and empty pieces are dropped, so "/root//cimv2/" gives {"root",
// "cimv2"}. Null or empty text gives no parts.
std::vector<std::string> SplitCIMNamespace(const char* text) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = text ? text : "";; ++p) {
    // The terminator counts as a separator, so the last part is stored before the loop ends.
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return parts;
}

// With "%2F" as separator, {"root", "cimv2"} becomes "root%2Fcimv2". The parts themselves are not
// encoded.
std::string JoinCIMNamespace(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += separator;
    text += parts[i];
  }
  return text;
}

std::string BuildEnumerateInstances(const std::vector<std::string>& ns,
                                    const std::string& class_name) {
  std::string body = FrameHead("EnumerateInstances");
  body += Namespace(ns, false);
  body += "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"" + Escaped(class_name) +
          "\"/></IPARAMVALUE>\n";
  // FALSE here asks for inherited properties too; FALSE for DeepInheritance leaves out those that
  // subclasses add.
  body += "<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>FALSE</VALUE></IPARAMVALUE>\n";
  body += "<IPARAMVALUE NAME=\"DeepInheritance\"><VALUE>FALSE</VALUE></IPARAMVALUE>\n";
  return body + kFrameTail;
}

std::string BuildCreateInstance(const std::vector<std::string>& ns, const std::string& class_name,
                                const CIMProperties& properties) {
  std::string body = FrameHead("CreateInstance");
  body += Namespace(ns, true);
  // The line feed before the closing bracket falls inside the start tag, where XML allows white
  // space. Every property below is sent with type string.
  body +=
      "<IPARAMVALUE NAME=\"NewInstance\">\n<INSTANCE CLASSNAME=\"" + Escaped(class_name) + "\"\n>";
  for (const auto& [name, value] : properties)
    body += "<PROPERTY NAME=\"" + Escaped(name) + "\" TYPE=\"string\"><VALUE>" + Escaped(value) +
            "</VALUE></PROPERTY>\n";
  body += "</INSTANCE>\n</IPARAMVALUE>\n";
  return body + kFrameTail;
}

std::string BuildDeleteInstance(const std::vector<std::string>& ns, const std::string& class_name,
                                const CIMProperties& keys) {
  std::string body = FrameHead("DeleteInstance");
  body += Namespace(ns, true);
  body += "<IPARAMVALUE NAME=\"InstanceName\">\n<INSTANCENAME CLASSNAME=\"" + Escaped(class_name) +
          "\">\n";
  // The keys identify the instance, so they must equal those it was created with. VALUETYPE is
  // left out here, and CIM-XML then takes it as string.
  for (const auto& [name, value] : keys)
    body += "<KEYBINDING NAME=\"" + Escaped(name) + "\"><KEYVALUE>" + Escaped(value) +
            "</KEYVALUE></KEYBINDING>\n";
  body += "</INSTANCENAME>\n</IPARAMVALUE>\n";
  return body + kFrameTail;
}

std::string BuildCreateSubscription(const std::vector<std::string>& ns,
                                    const CIMProperties& filter_keys,
                                    const CIMProperties& handler_keys) {
  std::string body = FrameHead("CreateInstance");
  body += Namespace(ns, false);
  body +=
      "<IPARAMVALUE NAME=\"NewInstance\">\n<INSTANCE CLASSNAME=\"CIM_IndicationSubscription\">\n";
  // A subscription carries no name of its own; it is the pair of references to a filter and a
  // handler, which setIndicationFilter creates beforehand.
  body += "<PROPERTY.REFERENCE NAME=\"Filter\" REFERENCECLASS=\"CIM_IndicationFilter\">\n";
  body += Reference("CIM_IndicationFilter", filter_keys) + "</PROPERTY.REFERENCE>\n";
  body += "<PROPERTY.REFERENCE NAME=\"Handler\" REFERENCECLASS=\"CIM_IndicationHandlerCIMXML\">\n";
  body += Reference("CIM_IndicationHandlerCIMXML", handler_keys) + "</PROPERTY.REFERENCE>\n";
  body += "</INSTANCE>\n</IPARAMVALUE>\n";
  return body + kFrameTail;
}

std::string BuildDeleteSubscription(const std::vector<std::string>& ns,
                                    const CIMProperties& filter_keys,
                                    const CIMProperties& handler_keys) {
  std::string body = FrameHead("DeleteInstance");
  body += Namespace(ns, false);
  body +=
      "<IPARAMVALUE NAME=\"InstanceName\">\n<INSTANCENAME "
      "CLASSNAME=\"CIM_IndicationSubscription\">\n";
  // The two references that were properties at creation appear here as key bindings, since
  // together they identify the subscription.
  body += "<KEYBINDING NAME=\"Filter\">\n" + Reference("CIM_IndicationFilter", filter_keys) +
          "</KEYBINDING>\n";
  body += "<KEYBINDING NAME=\"Handler\">\n" +
          Reference("CIM_IndicationHandlerCIMXML", handler_keys) + "</KEYBINDING>\n";
  body += "</INSTANCENAME>\n</IPARAMVALUE>\n";
  return body + kFrameTail;
}

// Writes its own opening and closing, because FrameHead and kFrameTail hold request elements and
// this answers an export. The empty return value reports no error.
std::string BuildExportResponse() {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n";
  body += "<MESSAGE ID=\"" + std::to_string(NextCIMMessageId()) + "\" PROTOCOLVERSION=\"1.0\">\n";
  body +=
      "<SIMPLEEXPRSP>\n<EXPMETHODRESPONSE "
      "NAME=\"ExportIndication\">\n<IRETURNVALUE></IRETURNVALUE>\n";
  body += "</EXPMETHODRESPONSE>\n</SIMPLEEXPRSP>\n</MESSAGE>\n</CIM>\n";
  return body;
}

}  // namespace gnxhost
