/*
 * Drives the service from one message loop on a hidden window. Start-up creates the window, writes
 * the start line, starts the HTTP servers, opens the layers and arms the timers; each timer
 * message then runs one piece of work through the seams, where an unset seam is skipped. A stop
 * from any thread sets a flag and posts WM_CLOSE; the destroyed window ends the loop, and the
 * closing steps follow. Work is wrapped so that an exception becomes a log line instead of ending
 * the loop.
 */
#include "service/ServiceMain.h"

#include <exception>
#include <mutex>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Signals.h"
#include "service/ModelSeams.h"
#include "service/ServiceObject.h"
#include "service/ServiceStatus.h"
#include "service/log/DailyLog.h"
#include "service/log/LocalClock.h"
#include "service/log/LogMessages.h"
#include "service/log/TextFormat.h"

namespace qiro::service {

using namespace win32;

namespace {

// Null until CreateMainWindow has stored the pointer; the window procedure then uses default
// handling.
ServiceObject* ServiceOfWindow(HWND hwnd) {
  return reinterpret_cast<ServiceObject*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Run(const ServiceSeams::Step& step, ServiceObject& service) {
  if (step) step(service);
}

// A part that lets an error escape must not end the loop.
template <class F>
void Guarded(ServiceObject& service, F&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    WriteLog(service.log, 2, text::Utf8ToUtf16(e.what()), true);
  } catch (...) {
    WriteLog(service.log, 2, u"Unknown error", true);
  }
}

void Rearm(HWND hwnd, UINT_PTR id, int32_t period) { SetTimer(hwnd, id, UINT(period), nullptr); }

// Timers 5, 6, 7 and 9 are one-shot: killed, the work done, then set again
// with the period as the work left it.
template <class F>
void OneShot(HWND hwnd, UINT_PTR id, ServiceObject& service, const int32_t& period, F&& work) {
  // Killing the timer first keeps slow work from piling up ticks. The period is a reference read
  // after the work: if the work changes it from 1000 to 5000, the next tick comes after 5000 ms.
  // Since Guarded swallows exceptions, the timer is set again even after a failure.
  KillTimer(hwnd, id);
  Guarded(service, work);
  Rearm(hwnd, id, period);
}

void OnTimer(HWND hwnd, ServiceObject& service, UINT_PTR id) {
  switch (id) {
    case IDT_FLUSHLOG: FlushLog(service.log); return;
    case IDT_WRITE:
      OneShot(hwnd, IDT_WRITE, service, service.settings.DataWriteRate, [&] {
        // Held over both steps, so layers opened in this tick and the pending writes see the same
        // data. Opening is repeated here to pick up layers that could not be opened earlier.
        std::lock_guard<std::recursive_mutex> lock(service.DataLock);
        service.OpenLayersAndServers();
        Run(service.seams.writePendingValues, service);
      });
      return;
    case IDT_POLLUA:
      OneShot(hwnd, IDT_POLLUA, service, service.timers.pollUaPeriod,
              [&] { Run(service.seams.pollUaServers, service); });
      return;
    case IDT_POLLDA:
      OneShot(hwnd, IDT_POLLDA, service, service.timers.pollDaPeriod,
              [&] { Run(service.seams.pollDaServers, service); });
      return;
    case IDT_UPKEEP:
      OneShot(hwnd, IDT_UPKEEP, service, service.timers.upkeepPeriod,
              [&] { Run(service.seams.keepServersConnected, service); });
      return;
    default: DefWindowProcW(hwnd, WM_TIMER, id, 0); return;
  }
}

HWND CreateMainWindow(ServiceObject& service) {
  HWND hwnd = CreateWindowExW(0, kStaticClass, kMainWindowName, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  // The pointer goes in before the procedure that reads it.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&service));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ServiceWindowProc));
  // Store first, then look at the flag: a stop request reads them in the
  // other order, so one of the two sides always sees the other.
  service.timers.hiddenWindow.store(hwnd);
  if (service.stopRequested.load()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  // A foreground run has no control handler, so a signal is posted as WM_SVC_STOP and takes the
  // same stop path on the loop thread.
  if (service.foreground) PostOnSignal(hwnd, WM_SVC_STOP);
  return hwnd;
}

}  // namespace

std::u16string StartHeaderText(const std::u16string& banner, const std::u16string& timeZone) {
  LocalTime t = ReadLocalTime();
  return banner + u"  " +
         Format(u"Started at %02ld.%02ld.%02ld %02ld:%02ld:%02ld %s", t.day, t.month, t.year, t.hour, t.minute,
                t.second, timeZone);
}

void DaHelperLogCallback(const char16_t* line, void* /*context*/) {
  WriteLog(2, line ? std::u16string_view(line) : std::u16string_view(), false);
}

void RequestServiceStop(ServiceObject& service) {
  // Set before the window is read. If the window does not exist yet, nothing is posted here, and
  // CreateMainWindow finds the flag and posts the close itself.
  service.stopRequested.store(true);
  ReportServiceStatus(SERVICE_STOP_PENDING);
  if (HWND hwnd = service.timers.hiddenWindow.load()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

LRESULT ServiceWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ServiceObject* service = ServiceOfWindow(hwnd);
  if (!service) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_TIMER: OnTimer(hwnd, *service, UINT_PTR(wParam)); return 0;
    // WM_CLOSE has no case of its own: the default handling destroys the window, which leads here.
    // Signals are unhooked and the handle cleared so that nothing more is posted to a dead window,
    // and the quit message makes GetMessageW return 0.
    case WM_DESTROY:
      if (service->foreground) PostOnSignal(nullptr, 0);
      service->timers.hiddenWindow.store(nullptr);
      PostQuitMessage(0);
      return 0;
    case WM_SVC_STOP: RequestServiceStop(*service); return 0;
    case WM_SVC_CONNECTED: Guarded(*service, [&] { Run(service->seams.takeUpEndedConnects, *service); }); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

win32::HWND StartServiceLoop(ServiceObject& service) {
  HWND hwnd = CreateMainWindow(service);
  if (!hwnd) {
    WriteLog(service.log, 1, Format(u"%s: hidden window not created, error %u", service.versionBanner, GetLastError()),
             true);
    return nullptr;
  }
  SetTimer(hwnd, IDT_FLUSHLOG, kFlushLogPeriod, nullptr);

  std::u16string timeZone = TimeZoneText(ReadTimeZoneBias());
  std::u16string startLine = logmsg::StartLine(timeZone, service.versionBanner);
  {
    // The header is shared with the log, so it is replaced under the log's lock.
    std::lock_guard<std::recursive_mutex> lock(service.log.LogLock);
    service.log.startHeader = text::Utf16ToAnsi(StartHeaderText(service.versionBanner, timeZone));
  }
  WriteLog(service.log, 1, startLine, true);

  if (service.log.Debug) Guarded(service, [&] { Run(service.seams.attachDaBridgeLog, service); });
  Guarded(service, [&] {
    // Stopping first makes this a restart. Both steps share one guard: if the stop throws, the
    // start is skipped.
    Run(service.seams.stopHttpServers, service);
    Run(service.seams.startHttpServers, service);
  });
  // No source is connected yet: no lock needed.
  Guarded(service, [&] { service.OpenLayersAndServers(); });

  // Only the first upkeep uses this period; OneShot sets the regular one afterwards.
  SetTimer(hwnd, IDT_UPKEEP, kFirstUpkeepPeriod, nullptr);
  Rearm(hwnd, IDT_WRITE, service.settings.DataWriteRate);
  // A poll period that is not set arms no timer here, while the write timer is always armed.
  if (service.timers.pollUaPeriod != kPeriodNotSet) Rearm(hwnd, IDT_POLLUA, service.timers.pollUaPeriod);
  if (service.timers.pollDaPeriod != kPeriodNotSet) Rearm(hwnd, IDT_POLLDA, service.timers.pollDaPeriod);
  return hwnd;
}

void FinishServiceLoop(ServiceObject& service) {
  // Runs first so that the folded lines come before the shutdown line. Each step has its own
  // guard, so a failure in one does not keep the later ones from running.
  Guarded(service, [&] { service.EndFoldedLines(); });
  WriteLog(service.log, 1, logmsg::ShutdownLine(service.versionBanner), true);
  Guarded(service, [&] { Run(service.seams.stopHttpServers, service); });
  Guarded(service, [&] { Run(service.seams.disconnectDaServers, service); });
}

void ServiceObject::OpenLayersAndServers() {
  bool anyNew = false;
  {
    // A large site logs two lines and more per tag here: written together.
    GatherLogLines gather(log);
    for (LayerRecord& layer : model.layers) {
      // Opening is asked for on every pass, also for layers already configured; the rest is done
      // once per layer. With layers A and B open and C failing, A and B are configured now and C
      // is tried again on the next write tick.
      if (!seams.openLayer || !seams.openLayer(*this, layer) || layer.configured) continue;
      if (seams.loadLayerOpcConfig) seams.loadLayerOpcConfig(*this, layer);
      // Set only after the load returns, so a load that throws is repeated later.
      layer.configured = true;
      anyNew = true;
    }
    // The usual case on a write tick: no new layer, so no registration, connecting or extra poll.
    if (!anyNew) return;
    if (seams.registerTags)
      for (auto& server : model.servers) seams.registerTags(*this, *server);
  }
  // Every server, also those connected before.
  if (seams.connectServer)
    for (auto& server : model.servers) seams.connectServer(*this, *server);
  // A first poll at once; it arms both poll timers with their periods.
  if (HWND hwnd = timers.hiddenWindow.load()) {
    // Sent, not posted: each poll is finished before the call returns, and passes through OneShot
    // like a normal tick.
    SendMessageW(hwnd, WM_TIMER, IDT_POLLUA, 0);
    SendMessageW(hwnd, WM_TIMER, IDT_POLLDA, 0);
  }
}

void ServiceObject::EndFoldedLines() {
  const LogSink sink = ServiceLog(*this);
  // Needs the layers still in the model, so a reload calls this before clearing them.
  for (LayerRecord& layer : model.layers) layer.openLines.End(sink, true);
  Run(seams.endWriteFolds, *this);
}

void ServiceObject::Destroy() {
  // Servers and layers go before the bridge is unloaded.
  model.ClearServers();
  model.layers.clear();
  if (seams.unloadDaBridge) seams.unloadDaBridge(*this);
  std::lock_guard<std::recursive_mutex> lock(log.LogLock);
  log.startHeader.clear();
}

bool ServiceMainLoop(ServiceObject& service) {
  if (!StartServiceLoop(service)) return false;
  MSG msg;
  // Both 0 (quit) and -1 (error) end the loop, and the closing steps run either way.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  FinishServiceLoop(service);
  return true;
}

}  // namespace qiro::service
