// The CIM-XML request texts the agent sends, the process-wide message identifier, the
// escaping of every value written into them, and the Base64 of basic credentials.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gnxhost {

// The next CIM message identifier of the process: 1 for the first message.
int32_t NextCIMMessageId();

// Appends the text escaped for CIM-XML: bytes below 32 as "&#N;", the five XML
// specials as entities, every other byte unchanged.
void sanitizeString(const char* text, std::string* output);

// Standard Base64 with padding and no line breaks; false (output untouched) for an empty
// or null input.
bool EncodeBase64(const char* input, std::string* output);

// The parts of a namespace given with slashes or backslashes, empty parts dropped.
std::vector<std::string> SplitCIMNamespace(const char* text);
// The parts joined with separator ("/" for the path, "%2F" for the CIMObject header).
std::string JoinCIMNamespace(const std::vector<std::string>& parts, const char* separator);

using CIMProperties = std::vector<std::pair<std::string, std::string>>;

// The intrinsic requests, each with the next message identifier.
std::string BuildEnumerateInstances(const std::vector<std::string>& ns,
                                    const std::string& class_name);
std::string BuildCreateInstance(const std::vector<std::string>& ns, const std::string& class_name,
                                const CIMProperties& properties);
std::string BuildDeleteInstance(const std::vector<std::string>& ns, const std::string& class_name,
                                const CIMProperties& keys);
// The subscription joining the filter and the handler named by their four keys each.
std::string BuildCreateSubscription(const std::vector<std::string>& ns,
                                    const CIMProperties& filter_keys,
                                    const CIMProperties& handler_keys);
std::string BuildDeleteSubscription(const std::vector<std::string>& ns,
                                    const CIMProperties& filter_keys,
                                    const CIMProperties& handler_keys);
// The answer to an exported indication.
std::string BuildExportResponse();

}  // namespace gnxhost
