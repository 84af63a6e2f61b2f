#include "platform/com/HResult.h"

#include <algorithm>
#include <iterator>

namespace qiro::com {
namespace {

struct MessageEntry {
  HRESULT code;
  const char* text;
};

// Our own wording of each code's meaning.
constexpr MessageEntry kMessages[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed, with a false result."},
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_ABORT, "Operation aborted."},
    {E_FAIL, "Unspecified error."},
    {E_BOUNDS, "The operation attempted to access data outside the valid range."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation."},
    {CLASS_E_CLASSNOTAVAILABLE, "The class factory cannot supply the requested class."},
    {REGDB_E_READREGDB, "Could not read key from registry."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {CO_E_CLASSSTRING, "Invalid class string."},
    {CO_E_DLLNOTFOUND, "The server module could not be found."},
    {CO_E_ERRORINDLL, "The server module does not provide the class factory."},
    {CO_S_NOTALLINTERFACES, "Not all the requested interfaces were available."},
    {CO_E_SERVER_EXEC_FAILURE, "Server execution failed."},
    {CONNECT_E_NOCONNECTION, "No connection exists for this cookie."},
    {CONNECT_E_ADVISELIMIT, "The connection point has reached its limit of connections."},
    {CONNECT_E_CANNOTCONNECT, "The sink does not support the interface of the connection point."},
    {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
    {RPC_E_WRONG_THREAD, "The application called an interface that was marshalled for a different thread."},
    {RPC_E_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_ARRAYISLOCKED, "Memory is locked."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {DISP_E_DIVBYZERO, "Division by zero."},
    {STG_E_INVALIDFUNCTION, "Unable to perform requested operation."},
    {STG_E_ACCESSDENIED, "Access denied."},
    {STG_E_INVALIDPOINTER, "Invalid pointer error."},
    {STG_E_INVALIDPARAMETER, "Invalid parameter error."},
    {STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation."},
    {OPC_E_INVALIDHANDLE, "The value of the handle is invalid."},
    {OPC_E_BADTYPE, "The server cannot convert the data between the requested data type and the canonical data type."},
    {OPC_E_PUBLIC, "The requested operation cannot be done on a public group."},
    {OPC_E_BADRIGHTS, "The item's access rights do not allow the operation."},
    {OPC_E_UNKNOWNITEMID, "The item is no longer available in the server address space."},
    {OPC_E_INVALIDITEMID, "The item definition does not conform to the server's syntax."},
    {OPC_E_INVALIDFILTER, "The filter string is not valid."},
    {OPC_E_UNKNOWNPATH, "The item's access path is not known to the server."},
    {OPC_E_RANGE, "The value was out of range."},
    {OPC_E_DUPLICATENAME, "Duplicate name not allowed."},
    {OPC_S_UNSUPPORTEDRATE, "The server does not support the requested data rate but will use the closest available rate."},
    {OPC_S_CLAMP, "A value passed to write was accepted but the output was clamped."},
    {OPC_S_INUSE, "The operation cannot be completed because the object still has references that exist."},
    {OPC_E_INVALIDCONFIGFILE, "The server's configuration file is an invalid format."},
    {OPC_E_NOTFOUND, "The requested object (e.g. a public group) was not found."},
    {OPC_E_INVALID_PID, "The specified property ID is not valid for the item."},
};

}  // namespace

bool LookupSystemMessageText(HRESULT hr, std::u16string& text) {
  auto it = std::find_if(std::begin(kMessages), std::end(kMessages),
                         [hr](const MessageEntry& e) { return e.code == hr; });
  if (it == std::end(kMessages)) return false;
  text.clear();
  for (const char* p = it->text; *p; ++p) text += char16_t(static_cast<unsigned char>(*p));
  return true;
}

std::u16string SystemMessageText(HRESULT hr) {
  std::u16string text;
  if (!LookupSystemMessageText(hr, text)) text = u"no text";
  return text;
}

}  // namespace qiro::com
