/*
 * Keeps the last error code of each thread and turns codes into message texts. Failures of POSIX
 * calls enter through errno, are mapped to a Win32 code and stored for the calling thread. Texts
 * live in one table shared by all threads, filled with the built-in entries on first use and
 * extended by other modules. Lookups and additions lock the table's mutex, while the last error
 * needs no lock because no other thread sees it.
 */
#include "platform/win32/Errors.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/text/Text.h"

namespace qiro::win32 {
namespace {

thread_local DWORD t_lastError = 0;

// Entries carry no line break at the end, which FormatMessageW promises its callers.
constexpr MessageText kWin32Texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "The program is not a valid application."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_ELEVATION_REQUIRED, "The requested operation requires elevation."},
    {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_NO_THREAD, "A thread could not be created for the service."},
    {ERROR_SERVICE_DATABASE_LOCKED, "The service database is locked."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_DISABLED, "The service cannot be started because it is disabled."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller."},
    {ERROR_PROCESS_ABORTED, "The process terminated unexpectedly."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_INVALID_THREAD_ID, "Invalid thread identifier."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
};

// The map stores bare pointers and copies no text, so the strings behind them must stay valid as
// long as the table is used.
struct TextTable {
  std::mutex mutex;
  std::unordered_map<DWORD, const char*> texts;
  TextTable() {
    // No lock is needed: the table is built inside the initialisation of a function-local static,
    // which C++ runs once while other threads wait.
    for (const auto& t : kWin32Texts) texts.emplace(t.code, t.utf8);
  }
  // Returns null for an unknown code. The lock covers just the search; the caller reads the text
  // after it is released, which works because entries are replaced but their strings are not
  // freed.
  const char* Find(DWORD code) {
    std::lock_guard lock(mutex);
    auto it = texts.find(code);
    return it == texts.end() ? nullptr : it->second;
  }
};

TextTable& Table() {
  static TextTable* table = new TextTable;  // used until the very end of the process
  return *table;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// Several errno values can share one code, so the mapping cannot be reversed.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    // The code is ERROR_ALREADY_EXISTS, not ERROR_FILE_EXISTS; callers that test for a duplicate
    // must compare with this one.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    // An errno not listed still gives a failure code, so it cannot be mistaken for ERROR_SUCCESS.
    default: return ERROR_ACCESS_DENIED;
  }
}

DWORD SetLastErrorFromErrno() {
  // errno must still be that of the failed call, so call this before anything else that may change
  // it.
  DWORD code = ErrorFromErrno(errno);
  SetLastError(code);
  return code;
}

std::u16string FormatMessageW(DWORD flags, DWORD messageId, DWORD) {
  // Without the system flag there is no source for a text, so the result is empty; other flags are
  // ignored, and so is the language.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) return {};
  // The full code is tried first, so a text registered for an exact HRESULT wins over the one for
  // its low word. If there is none, 0x80070005 is reduced to 5 and gives "Access is denied."
  const char* text = Table().Find(messageId);
  // An HRESULT of facility Win32 carries a Win32 code in its low word.
  if (!text && (messageId & 0xFFFF0000u) == 0x80070000u) text = Table().Find(messageId & 0xFFFFu);
  // The local variable does not hide the namespace: a name in front of :: is looked up among
  // namespaces and types only.
  return text ? text::Utf8ToUtf16(text) : std::u16string();
}

void AddMessageTexts(std::span<const MessageText> texts) {
  TextTable& table = Table();
  // Locks the mutex directly and writes to the map; calling Find inside this scope would lock it a
  // second time.
  std::lock_guard lock(table.mutex);
  // Assignment replaces an existing text, so the last registration of a code wins, built-in
  // entries included.
  for (const auto& t : texts) table.texts[t.code] = t.utf8;
}

}  // namespace qiro::win32
