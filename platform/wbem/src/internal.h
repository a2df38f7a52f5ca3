// What the parts of the layer share: injected failures, records, the provider registry.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "wbem/provider.h"
#include "wbem/records.h"

namespace qwbem::internal {

// The injected failure of the call, if one is due (and uses it up).
std::optional<HRESULT> Injected(Call call, const std::string& subject);

void RecordBlanket(const BlanketRecord& record);
void RecordConnection(const ConnectRecord& record);

// The provider of the class in the namespace, or null.
std::shared_ptr<ClassProvider> FindProvider(const std::string& name_space,
                                            const std::string& class_name);
bool NamespaceExists(const std::string& name_space);
// The built-in providers (system_providers.cpp), registered once through RegisterBuiltIn.
void RegisterSystemProviders();
void RegisterBuiltIn(const std::string& name_space, const std::string& class_name,
                     std::shared_ptr<ClassProvider> provider);

std::string Lower(const std::string& text);
std::string Utf8(const char16_t* text);
std::u16string Wide(const std::string& utf8);
// This machine's host name.
std::string OwnHostName();

}  // namespace qwbem::internal
