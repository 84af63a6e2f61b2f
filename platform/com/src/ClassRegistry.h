// The process's class registry: registered classes and simulated hosts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Activation.h"

namespace qiro::com::detail {

// A class as activation sees it. Classes from the registry file carry their
// module and factory symbol; the factory is resolved on first use.
struct ClassRecord {
  ClassRegistration registration;
  std::string module;
  std::string symbol;
  std::map<std::string, std::string, std::less<>> values;  // the entry's "values"
};

bool FindClassByProgId(std::u16string_view progId, CLSID& clsid);
std::optional<ClassRecord> LookupClass(const CLSID& clsid, std::u16string_view host);
// Stores the factory resolved for a file class, so later activations reuse it.
void RememberFactory(const CLSID& clsid, std::u16string_view host, const ComPtr<IClassFactory>& factory);

enum class HostCheck { Local, Accepted, UnknownHost, AccessDenied, BadIdentity };
// Whether `host` is this machine, and if not whether it accepts `identity`
// (null: the caller's own login).
HostCheck CheckHost(std::u16string_view host, const COAUTHIDENTITY* identity);

// The classes of a registry file's text; nullopt when the text or any of
// its classes is not valid (the file is taken whole or not at all).
std::optional<std::vector<ClassRecord>> ParseClassRegistryText(std::string_view content);
// Adds classes of the registry file (replacing same clsid and host).
void AddFileClasses(std::vector<ClassRecord> records);
// Resolves the factory of a file class from its shared object.
HRESULT LoadFileFactory(const ClassRecord& record, ComPtr<IClassFactory>& factory);
// Loads the default registry file once per process.
void EnsureRegistryFileLoaded();
// What became of the default registry file: "<path>" with "is missing",
// "is ignored (...)" or "is not valid"; empty when it was read.
std::string RegistryFileProblem();

}  // namespace qiro::com::detail
