/*
 * Supplies readable text for COM, automation, storage and OPC result codes. A static initialiser
 * hands the table to the win32 message store, and lookups then go through FormatMessageW instead
 * of searching the table here. That way one path serves these codes and whatever else the system
 * store holds. LookupSystemMessageText reports whether a text was found, and SystemMessageText
 * wraps it for callers that want something to show in every case.
 */
#include "platform/com/HResult.h"

#include "platform/win32/Errors.h"

namespace qiro::com {
namespace {

// HRESULT is signed and failure codes have the top bit set, so they are negative: E_FAIL is
// 0x80004005, or -2147467259 as a signed number. The table and the lookup both pass through this
// cast, so they agree on the unsigned form 2147500037. The cast also keeps the braced table
// entries free of a narrowing conversion.
constexpr DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

// Our own wording of each code's meaning, added to the system message table
// behind FormatMessageW when the library loads.
#define M(code, text) \
  { Code(code), text }
// One row per code; a new code needs only another M line. The rows include success codes such as
// CO_S_NOTALLINTERFACES and OPC_S_CLAMP, so finding a text does not mean that the call failed.
const win32::MessageText kMessages[] = {
    M(E_NOTIMPL, "Not implemented."),
    M(E_NOINTERFACE, "No such interface supported."),
    M(E_POINTER, "Invalid pointer."),
    M(E_ABORT, "Operation aborted."),
    M(E_FAIL, "Unspecified error."),
    M(E_BOUNDS, "The operation attempted to access data outside the valid range."),
    M(E_UNEXPECTED, "Catastrophic failure."),
    M(E_ACCESSDENIED, "Access is denied."),
    M(E_HANDLE, "The handle is invalid."),
    M(E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."),
    M(E_INVALIDARG, "The parameter is incorrect."),
    M(CLASS_E_NOAGGREGATION, "Class does not support aggregation."),
    M(CLASS_E_CLASSNOTAVAILABLE, "The class factory cannot supply the requested class."),
    M(REGDB_E_READREGDB, "Could not read key from registry."),
    M(REGDB_E_CLASSNOTREG, "Class not registered."),
    M(CO_E_NOTINITIALIZED, "CoInitialize has not been called."),
    M(CO_E_CLASSSTRING, "Invalid class string."),
    M(CO_E_DLLNOTFOUND, "The server module could not be found."),
    M(CO_E_ERRORINDLL, "The server module does not provide the class factory."),
    M(CO_S_NOTALLINTERFACES, "Not all the requested interfaces were available."),
    M(CO_E_SERVER_EXEC_FAILURE, "Server execution failed."),
    M(CONNECT_E_NOCONNECTION, "No connection exists for this cookie."),
    M(CONNECT_E_ADVISELIMIT, "The connection point has reached its limit of connections."),
    M(CONNECT_E_CANNOTCONNECT, "The sink does not support the interface of the connection point."),
    M(RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."),
    M(RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."),
    M(RPC_E_WRONG_THREAD, "The application called an interface that was marshalled for a different thread."),
    M(RPC_E_SERVER_UNAVAILABLE, "The RPC server is unavailable."),
    M(DISP_E_UNKNOWNINTERFACE, "Unknown interface."),
    M(DISP_E_MEMBERNOTFOUND, "Member not found."),
    M(DISP_E_PARAMNOTFOUND, "Parameter not found."),
    M(DISP_E_TYPEMISMATCH, "Type mismatch."),
    M(DISP_E_UNKNOWNNAME, "Unknown name."),
    M(DISP_E_BADVARTYPE, "Bad variable type."),
    M(DISP_E_EXCEPTION, "Exception occurred."),
    M(DISP_E_OVERFLOW, "Out of present range."),
    M(DISP_E_BADINDEX, "Invalid index."),
    M(DISP_E_ARRAYISLOCKED, "Memory is locked."),
    M(DISP_E_BADPARAMCOUNT, "Invalid number of parameters."),
    M(DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."),
    M(DISP_E_DIVBYZERO, "Division by zero."),
    M(STG_E_INVALIDFUNCTION, "Unable to perform requested operation."),
    M(STG_E_ACCESSDENIED, "Access denied."),
    M(STG_E_INVALIDPOINTER, "Invalid pointer error."),
    M(STG_E_INVALIDPARAMETER, "Invalid parameter error."),
    M(STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation."),
    M(OPC_E_INVALIDHANDLE, "The value of the handle is invalid."),
    M(OPC_E_BADTYPE, "The server cannot convert the data between the requested data type and the canonical data type."),
    M(OPC_E_PUBLIC, "The requested operation cannot be done on a public group."),
    M(OPC_E_BADRIGHTS, "The item's access rights do not allow the operation."),
    M(OPC_E_UNKNOWNITEMID, "The item is no longer available in the server address space."),
    M(OPC_E_INVALIDITEMID, "The item definition does not conform to the server's syntax."),
    M(OPC_E_INVALIDFILTER, "The filter string is not valid."),
    M(OPC_E_UNKNOWNPATH, "The item's access path is not known to the server."),
    M(OPC_E_RANGE, "The value was out of range."),
    M(OPC_E_DUPLICATENAME, "Duplicate name not allowed."),
    M(OPC_S_UNSUPPORTEDRATE,
      "The server does not support the requested data rate but will use the closest available rate."),
    M(OPC_S_CLAMP, "A value passed to write was accepted but the output was clamped."),
    M(OPC_S_INUSE, "The operation cannot be completed because the object still has references that exist."),
    M(OPC_E_INVALIDCONFIGFILE, "The server's configuration file is an invalid format."),
    M(OPC_E_NOTFOUND, "The requested object (e.g. a public group) was not found."),
    M(OPC_E_INVALID_PID, "The specified property ID is not valid for the item."),
};

#undef M

// Runs during static initialisation, before any ordinary call into this code. It has to stay below
// kMessages, because initialisers within one source file run in order of definition and the table
// must be complete when it is handed over. The bool exists only to give the lambda a variable to
// initialise.
const bool kRegistered = [] {
  win32::AddMessageTexts(kMessages);
  return true;
}();

}  // namespace

// Overwrites text even when it returns false, in which case text is empty. Mentioning kRegistered
// does nothing at run time; it merely counts as a use of a constant that is not read elsewhere.
bool LookupSystemMessageText(HRESULT hr, std::u16string& text) {
  (void)kRegistered;
  text = win32::FormatMessageW(win32::FORMAT_MESSAGE_FROM_SYSTEM, Code(hr));
  return !text.empty();
}

// Falls back to a fixed phrase for unknown codes, so the result is not empty and can go straight
// into a message.
std::u16string SystemMessageText(HRESULT hr) {
  std::u16string text;
  if (!LookupSystemMessageText(hr, text)) text = u"no text";
  return text;
}

}  // namespace qiro::com
