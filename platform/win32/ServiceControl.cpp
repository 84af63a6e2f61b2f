// The controlling side of the service control manager: the database of
// service records, start, control and status queries.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/PlatformRoot.h"
#include "platform/win32/Process.h"
#include "platform/win32/ServiceFiles.h"
#include "platform/win32/Services.h"
#include "platform/win32/Spawn.h"
#include "platform/win32/Sync.h"

namespace qiro::win32 {
namespace {

using nlohmann::json;

// The time a new process has to write its readiness byte before StartServiceW terminates it.
constexpr int kStartTimeoutMs = 30000;
// The time SendControl waits for the service to begin its reply.
constexpr int kControlTimeoutMs = 60000;
constexpr int kExitWaitMs = 10000;

// Serves both kinds of SC_HANDLE; isManager lets Lookup reject a service handle where a manager is
// needed, and the reverse. The record is not kept here: ServiceOf reads it again by name on each
// call, so changes made by other processes are seen.
struct ScHandle {
  bool isManager;
  DWORD access;
  std::u16string name;  // services: the name as stored
};

std::mutex g_handlesMutex;
std::set<ScHandle*> g_handles;

SC_HANDLE NewHandle(bool isManager, DWORD access, std::u16string name = {}) {
  auto* h = new ScHandle{isManager, access, std::move(name)};
  std::lock_guard lock(g_handlesMutex);
  g_handles.insert(h);
  return reinterpret_cast<SC_HANDLE>(h);
}

// A copy of a live handle's data; nullopt (ERROR_INVALID_HANDLE) otherwise.
std::optional<ScHandle> Lookup(SC_HANDLE handle, bool manager) {
  std::lock_guard lock(g_handlesMutex);
  auto* h = reinterpret_cast<ScHandle*>(handle);
  // Membership is tested first, so an unknown or closed handle is never dereferenced. The copy
  // returned below stays valid if another thread closes the handle.
  if (!g_handles.count(h) || h->isManager != manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return *h;
}

// Returns false every time, so a function can set the error and leave in one statement; in BOOL
// functions it becomes FALSE.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Changing the database, starting and stopping are for whoever may write
// the database folder.
bool MayAdminister() {
  std::string folder = detail::ServiceDatabaseFolder();
  // The folder is created first because access() on a missing path fails even for a caller who
  // could create it.
  if (!EnsureDirectory(folder, 0755)) return false;
  return access(folder.c_str(), W_OK) == 0;
}

// OpenServiceW demands MayAdminister when any one of these bits is asked for. Rights outside the
// set, such as querying the status, are granted without it.
constexpr DWORD kAdminServiceRights = SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP | DELETE;

// One service as stored in its JSON file. CreateServiceW fills the members by position, so their
// order must stay in step with its initializer list.
struct Record {
  std::u16string name;
  std::u16string displayName;
  DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD startType = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
  std::u16string binaryPathName;
  std::u16string startName;
  bool deletePending = false;  // deleted while it ran: goes when it stops
};

// Reads leniently: a missing or wrongly typed member takes its fallback, and only an unreadable
// file, JSON that is no object or an empty name makes the whole record absent.
std::optional<Record> ReadRecordFile(std::u16string_view name) {
  std::ifstream in(detail::ServiceRecordPath(name));
  if (!in) return std::nullopt;
  json j = json::parse(in, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? text::Utf8ToUtf16(it->get<std::string>()) : std::u16string();
  };
  auto number = [&](const char* key, DWORD fallback) {
    auto it = j.find(key);
    // The parser marks non-negative integers as unsigned, so a startType of -1 or "2" in quotes
    // falls back to SERVICE_DEMAND_START.
    return it != j.end() && it->is_number_unsigned() ? it->get<DWORD>() : fallback;
  };
  Record r;
  r.name = text("name");
  r.displayName = text("displayName");
  r.serviceType = number("serviceType", SERVICE_WIN32_OWN_PROCESS);
  r.startType = number("startType", SERVICE_DEMAND_START);
  r.errorControl = number("errorControl", SERVICE_ERROR_NORMAL);
  r.binaryPathName = text("binaryPathName");
  r.startName = text("startName");
  auto pending = j.find("deletePending");
  r.deletePending = pending != j.end() && pending->is_boolean() && pending->get<bool>();
  // The name is required because the run folder and the path for saving are derived from it.
  if (r.name.empty()) return std::nullopt;
  return r;
}

bool MarkedAndStopped(const Record& r) {
  return r.deletePending && !detail::IsServiceProcessAlive(detail::ServiceRunFolder(r.name));
}

// Removes the record of a service that was deleted while it ran and has
// ended since. Only under the database lock, so that a record made anew by
// an installer is never taken; without the lock the record stays for later,
// and reads as gone meanwhile.
void RemoveStaleRecord(std::u16string_view name) {
  int fd = open((detail::ServiceDatabaseFolder() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Does not wait: a mere query must not hang behind an installer that holds LockServiceDatabase.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The record is read again under the lock, since the one the caller judged may have been
    // replaced in between.
    auto r = ReadRecordFile(name);
    if (r && MarkedAndStopped(*r)) unlink(detail::ServiceRecordPath(name).c_str());
  }
  close(fd);
}

// The record of a service; a service deleted while it ran is gone once its
// process has ended.
std::optional<Record> LoadRecord(std::u16string_view name) {
  auto r = ReadRecordFile(name);
  // The answer is "gone" whether or not the file could be removed, so callers need not care who
  // holds the lock.
  if (r && MarkedAndStopped(*r)) {
    RemoveStaleRecord(name);
    return std::nullopt;
  }
  return r;
}

bool SaveRecord(const Record& r) {
  json j = {{"name", text::Utf16ToUtf8(r.name)},
            {"displayName", text::Utf16ToUtf8(r.displayName)},
            {"serviceType", r.serviceType},
            {"startType", r.startType},
            {"errorControl", r.errorControl},
            {"binaryPathName", text::Utf16ToUtf8(r.binaryPathName)},
            {"startName", text::Utf16ToUtf8(r.startName)}};
  // Written only when set; ReadRecordFile takes a missing member as false.
  if (r.deletePending) j["deletePending"] = true;
  if (!WriteFileAtomically(detail::ServiceRecordPath(r.name), j.dump(2) + "\n", 0644))
    return Fail(SetLastErrorFromErrno());
  return true;
}

// The common entry of the calls on a service handle: checks the handle, then its rights, then
// loads the current record. Every bit of `needed` must have been granted at opening; a `needed` of
// 0 passes with any service handle.
std::optional<Record> ServiceOf(SC_HANDLE service, DWORD needed) {
  auto h = Lookup(service, false);
  if (!h) return std::nullopt;
  if ((h->access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  auto r = LoadRecord(h->name);
  if (!r) SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  return r;
}

// Waits (bounded) until the process of a service that reported "stopped"
// has ended.
bool WaitForServiceExit(const std::string& runFolder) {
  // 10000 / 10 = 1000 checks with a sleep of 10 ms after each, so about ten seconds in all.
  for (int i = 0; i < kExitWaitMs / 10; ++i) {
    if (!detail::IsServiceProcessAlive(runFolder)) return true;
    usleep(10000);
  }
  return false;
}

// Sends one control over the service's socket and reads the reply.
DWORD SendControl(const std::string& runFolder, DWORD control, detail::ControlReply* reply) {
  // Returns the error code instead of setting the last error, so that ControlService can
  // reinterpret it. `reply` is meaningful only with ERROR_SUCCESS, which says that a full reply
  // arrived, not that the service accepted the control.
  std::string path = detail::ServiceSocketPath(runFolder);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The comparison keeps one byte for the terminating null: where sun_path has 108 bytes, the
  // longest path that passes has 107.
  if (path.size() >= sizeof(addr.sun_path)) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // errno is saved before close(), which may overwrite it. Connect failures other than missing
    // permission, such as no socket or no listener, mean that the service is not running.
    int err = errno;
    close(fd);
    return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : ERROR_SERVICE_NOT_ACTIVE;
  }
  // Stays the result when the control could not be written whole or no answer came in time.
  DWORD result = ERROR_SERVICE_REQUEST_TIMEOUT;
  if (write(fd, &control, sizeof(control)) == ssize_t(sizeof(control))) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kControlTimeoutMs) == 1) {
      // MSG_WAITALL gathers a reply that arrives in pieces, so a short count means that the
      // connection ended or failed early.
      ssize_t n = recv(fd, reply, sizeof(*reply), MSG_WAITALL);
      // A closed connection without a reply: the peer check refused us.
      result = n == ssize_t(sizeof(*reply)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }
  }
  close(fd);
  return result;
}

}  // namespace

// Called for its side effect: loading a record that is marked for deletion also removes it once
// the process has ended.
void detail::ForgetServiceIfDeleted(std::u16string_view name) { (void)LoadRecord(name); }

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD access) {
  // Only the local machine and the default database exist here, so a name given for either is
  // refused.
  if ((machineName && *machineName) || (databaseName && *databaseName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Permission is checked once, at opening; CreateServiceW and LockServiceDatabase later look only
  // at the rights kept in the handle.
  if ((access & (SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK)) && !MayAdminister()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return NewHandle(true, access);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access) {
  if (!Lookup(manager, true)) return nullptr;
  if (!serviceName || !detail::IsValidServiceName(serviceName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Existence is checked before permission, so a caller without admin rights still learns that a
  // service does not exist.
  auto r = LoadRecord(serviceName);
  if (!r) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if ((access & kAdminServiceRights) && !MayAdminister()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Keeps the name as stored, not as the caller spelled it, so later paths are built from the same
  // text.
  return NewHandle(false, access, r->name);
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR, DWORD*, LPCWSTR,
                         LPCWSTR serviceStartName, LPCWSTR) {
  auto m = Lookup(manager, true);
  if (!m) return nullptr;
  if (!(m->access & SC_MANAGER_CREATE_SERVICE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!serviceName || !detail::IsValidServiceName(serviceName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (!binaryPathName || !*binaryPathName || startType > SERVICE_DISABLED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // LoadRecord first clears a deleted service whose process has ended, so its name can be used
  // again. ERROR_SERVICE_MARKED_FOR_DELETE therefore means that the old process is still alive.
  if (auto existing = LoadRecord(serviceName)) {
    SetLastError(existing->deletePending ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
    return nullptr;
  }
  Record r{serviceName,
           displayName ? displayName : serviceName,
           serviceType,
           startType,
           errorControl,
           binaryPathName,
           serviceStartName ? serviceStartName : u"LocalSystem"};
  if (!SaveRecord(r)) return nullptr;
  return NewHandle(false, access, r.name);
}

// Null strings and SERVICE_NO_CHANGE keep the stored setting. Only the record changes: a running
// process is left alone, and a new binary path counts from the next StartServiceW.
BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPathName, LPCWSTR, DWORD*, LPCWSTR, LPCWSTR serviceStartName, LPCWSTR,
                          LPCWSTR displayName) {
  auto r = ServiceOf(service, SERVICE_CHANGE_CONFIG);
  if (!r) return FALSE;
  if (r->deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  // SERVICE_NO_CHANGE is 0xFFFFFFFF and would fail the range check, so it is let through first.
  // The check precedes all assignments and the save, so a refused call changes nothing.
  if (startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED) return Fail(ERROR_INVALID_PARAMETER);
  if (serviceType != SERVICE_NO_CHANGE) r->serviceType = serviceType;
  if (startType != SERVICE_NO_CHANGE) r->startType = startType;
  if (errorControl != SERVICE_NO_CHANGE) r->errorControl = errorControl;
  if (binaryPathName) r->binaryPathName = binaryPathName;
  if (serviceStartName) r->startName = serviceStartName;
  if (displayName) r->displayName = displayName;
  return SaveRecord(*r) ? TRUE : FALSE;
}

BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config) {
  auto r = ServiceOf(service, SERVICE_QUERY_CONFIG);
  if (!r) return FALSE;
  config->dwServiceType = r->serviceType;
  config->dwStartType = r->startType;
  config->dwErrorControl = r->errorControl;
  config->lpBinaryPathName = r->binaryPathName;
  config->lpServiceStartName = r->startName;
  config->lpDisplayName = r->displayName;
  return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
  auto r = ServiceOf(service, DELETE);
  if (!r) return FALSE;
  if (r->deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  // A running service is only marked: it can still be controlled, and its
  // record goes when it stops.
  if (detail::IsServiceProcessAlive(detail::ServiceRunFolder(r->name))) {
    r->deletePending = true;
    return SaveRecord(*r) ? TRUE : FALSE;
  }
  // With no process alive the record goes at once. Handles still open on the service then fail in
  // ServiceOf with ERROR_SERVICE_DOES_NOT_EXIST.
  if (unlink(detail::ServiceRecordPath(r->name).c_str()) != 0) return Fail(SetLastErrorFromErrno());
  return TRUE;
}

// Starts the program and returns TRUE only after the service has reported itself ready through a
// pipe. The start arguments are not passed on; the command line comes from the record alone.
BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) {
  auto r = ServiceOf(service, SERVICE_START);
  if (!r) return FALSE;
  if (r->deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (r->startType == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
  std::vector<std::u16string> argv = CommandLineToArgv(r->binaryPathName);
  // The path must be absolute, as there is no search. A path with blanks needs quotes: "/opt/my
  // app/svc" -k splits into two arguments, while without the quotes the program would be /opt/my.
  if (argv.empty() || !argv[0].starts_with(u'/')) return Fail(ERROR_FILE_NOT_FOUND);

  std::string run = detail::ServiceRunFolder(r->name);
  if (!EnsureDirectory(run, 0700)) return Fail(SetLastErrorFromErrno());
  if (detail::IsServiceProcessAlive(run)) {
    // A service that reported "stopped" may still be on its way out.
    auto reported = detail::ReadServiceStatus(run);
    // Only a process that has reported SERVICE_STOPPED is waited for; one in another state, or
    // without a status, counts as running at once.
    if (!reported || reported->dwCurrentState != SERVICE_STOPPED || !WaitForServiceExit(run))
      return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  }
  // Removes the previous run's status. Until the new process writes its own, QueryServiceStatus
  // then answers SERVICE_START_PENDING instead of an old state.
  unlink(detail::ServiceStatusPath(run).c_str());

  // The service writes one byte into this pipe once it listens for controls.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return Fail(SetLastErrorFromErrno());
  detail::SpawnRequest request;
  request.program = text::Utf16ToUtf8(argv[0]);
  for (const auto& a : argv) request.argv.push_back(text::Utf16ToUtf8(a));
  request.extraEnv = {std::string(detail::kServiceNameEnv) + "=" + text::Utf16ToUtf8(r->name),
                      std::string(detail::kServiceReadyFdEnv) + "=" + std::to_string(ready[1])};
  request.newSession = true;
  request.nullStdio = true;
  request.keepFd = ready[1];
  HANDLE process = detail::Spawn(request, nullptr);
  // The parent's copy of the write end must go before the wait. While it is open, the pipe never
  // reports end of file, and a child that died early would cost the full 30 seconds.
  close(ready[1]);
  if (!process) {
    close(ready[0]);
    return FALSE;
  }
  pollfd p{ready[0], POLLIN, 0};
  char byte = 0;
  // poll() also returns 1 when the other end hangs up, so the read decides: 1 byte means ready, 0
  // means that the process ended or closed the pipe without reporting.
  bool started = poll(&p, 1, kStartTimeoutMs) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started) {
    // Never reached its dispatcher (ended, or hangs before it).
    TerminateProcess(process, ERROR_SERVICE_REQUEST_TIMEOUT);
    CloseHandle(process);
    return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  }
  CloseHandle(process);  // the layer still reaps it
  return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  // Stop and interrogate each need their own right. Other codes give 0, which ServiceOf accepts
  // from any service handle, and it is left to the service to answer them.
  DWORD needed = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                 : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                          : 0;
  auto r = ServiceOf(service, needed);
  if (!r) return FALSE;
  std::string run = detail::ServiceRunFolder(r->name);
  // Counts a service as stopped when its process is gone or when it has reported so and is still
  // exiting. It looks afresh on each call, which lets the check after SendControl notice a service
  // that ended in between.
  auto stopped = [&] {
    auto reported = detail::ReadServiceStatus(run);
    return !detail::IsServiceProcessAlive(run) || (reported && reported->dwCurrentState == SERVICE_STOPPED);
  };
  if (stopped()) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  detail::ControlReply reply{};
  DWORD error = SendControl(run, control, &reply);
  // Hung up without a reply: refused by the peer check, or it just ended.
  if (error == ERROR_ACCESS_DENIED && stopped()) error = ERROR_SERVICE_NOT_ACTIVE;
  // The exchange itself worked, so the service's own verdict now becomes the result.
  if (error == ERROR_SUCCESS) error = reply.error;
  // These two errors come with the current status, which the caller gets although the call fails.
  // For other errors `status` is left untouched.
  if (status &&
      (error == ERROR_SUCCESS || error == ERROR_INVALID_SERVICE_CONTROL || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL))
    *status = reply.status;
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  auto r = ServiceOf(service, SERVICE_QUERY_STATUS);
  if (!r) return FALSE;
  std::string run = detail::ServiceRunFolder(r->name);
  SERVICE_STATUS s;
  s.dwServiceType = r->serviceType;
  auto reported = detail::ReadServiceStatus(run);
  // The process outranks the status file: a service that crashed may have left "running" behind
  // and is still shown as stopped. The exit code is taken only from a file that itself says
  // stopped.
  if (!detail::IsServiceProcessAlive(run)) {
    s.dwCurrentState = SERVICE_STOPPED;
    if (reported && reported->dwCurrentState == SERVICE_STOPPED) s.dwWin32ExitCode = reported->dwWin32ExitCode;
  } else if (reported) {
    s = *reported;
  } else {
    // Alive but without a status yet, as just after StartServiceW removed the old file.
    s.dwCurrentState = SERVICE_START_PENDING;
  }
  *status = s;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto* h = reinterpret_cast<ScHandle*>(handle);
  {
    std::lock_guard lock(g_handlesMutex);
    // Only the caller whose erase succeeds goes on to delete, so a second close of the same handle
    // fails instead of freeing it twice.
    if (!g_handles.erase(h)) return Fail(ERROR_INVALID_HANDLE);
  }
  delete h;
  return TRUE;
}

SC_LOCK LockServiceDatabase(SC_HANDLE manager) {
  auto m = Lookup(manager, true);
  if (!m) return nullptr;
  if (!(m->access & SC_MANAGER_LOCK)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The same file that RemoveStaleRecord locks, so no stale record is removed while an installer
  // holds this lock.
  std::string path = detail::ServiceDatabaseFolder() + "/.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    SetLastError(ERROR_SERVICE_DATABASE_LOCKED);
    return nullptr;
  }
  // The descriptor is boxed on the heap so that the lock is a non-null pointer even for descriptor
  // 0. The lock lasts as long as this descriptor stays open.
  return reinterpret_cast<SC_LOCK>(new int(fd));
}

// Closing the descriptor releases the flock. Each lock must be given back exactly once: unlike the
// handles it is not kept in a set, and its memory is freed here.
BOOL UnlockServiceDatabase(SC_LOCK lock) {
  if (!lock) return Fail(ERROR_INVALID_HANDLE);
  int* fd = reinterpret_cast<int*>(lock);
  close(*fd);
  delete fd;
  return TRUE;
}

}  // namespace qiro::win32
