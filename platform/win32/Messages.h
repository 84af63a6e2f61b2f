// Per-thread message queues, hidden windows, Send/PostMessage and timers.
//
// Every thread that creates a window or asks for a message gets a queue.
// GetMessageW takes, in this order: messages sent from other threads (handled
// inside, never returned), posted messages, WM_QUIT, then due timers. WM_TIMER
// is generated when it is taken, so at most one is pending per window and id
// and it never overtakes other work.
#pragma once

#include "platform/win32/Types.h"

namespace qiro::win32 {

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// ---- windows ------------------------------------------------------------
// The one window class of this layer: a plain window whose procedure is
// DefWindowProcW until SetWindowLongPtrW(GWLP_WNDPROC) replaces it.
inline constexpr char16_t kStaticClass[] = u"STATIC";

// Creates a window owned by the calling thread. Only the class "STATIC"
// (any case) exists; style, position, parent, menu and instance are kept for
// the form's sake and not used. A window with a name can be found by
// FindWindowW from other processes while it lives.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Owner thread only: kills the window's timers, drops its posted messages,
// releases every thread waiting in SendMessageW to it (with 0), sends
// WM_DESTROY, then the handle is dead.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Thread id of the owner; `processId` (may be null) receives this process id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// Class and name compare without case. A window of this process comes back
// as its handle; a window of another process as a handle that only says it
// exists (messages to it fail). Null (ERROR_FILE_NOT_FOUND) when none.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys the window; everything else gives 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- messages -------------------------------------------------------------
// Filters: hwnd null = every window and thread messages; min = max = 0 = all
// messages. WM_QUIT is returned whatever the filter. -1 for a bad window.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);  // nothing to translate: FALSE
LRESULT DispatchMessageW(const MSG* msg);

// A null window posts a thread message to the calling thread. FALSE
// (ERROR_INVALID_WINDOW_HANDLE) for a dead handle.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Same thread: a direct call of the window procedure. Other thread: queued
// for the owner, and the sender blocks until the owner has handled it,
// handling messages sent to its own windows meanwhile. 0 when the window is
// dead or is destroyed before it handled the message.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;  // handle no sent messages while waiting
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
// Bounded SendMessageW. The timeout (real time) covers the wait until the
// owner takes the message; once the owner has begun handling it the sender
// waits for the result, so a message is never handled after its sender gave
// up (lParam may point into the sender's stack). Nonzero on success with the
// result in `result`; 0 on timeout (ERROR_TIMEOUT) or for a dead window.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);

// ---- timers ---------------------------------------------------------------
constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
// Window of the calling thread only. The period is unsigned and clamped to
// [USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM]; an existing id is re-armed from
// now. Timer procedures are not supported (must be null). Returns the id.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- wait for objects or input -------------------------------------------
constexpr DWORD QS_ALLINPUT = 0x04FF;
// Waits (real time) until one of the handles is signalled (WAIT_OBJECT_0 + i),
// the calling thread has a message or a due timer or a queue wake
// (WAIT_OBJECT_0 + count), or the timeout passes (WAIT_TIMEOUT). Calls the
// thread's pump hook when it starts and whenever it is woken.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask);

}  // namespace qiro::win32
