/*
 * Hands each message box to a process-wide replaceable sink and returns the sink's answer, or
 * writes to stderr when none is set.
 */
#include "platform/win32/MessageBox.h"

#include <cstdio>
#include <mutex>

#include "platform/text/Text.h"

namespace qiro::win32 {
namespace {

std::mutex g_sinkMutex;
MessageBoxSink g_sink;

int WriteToStderr(HWND, std::u16string_view text, std::u16string_view caption, UINT) {
  std::string line = text::Utf16ToUtf8(caption) + ": " + text::Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IDOK;
}

}  // namespace

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard lock(g_sinkMutex);
  MessageBoxSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxSink sink;
  {
    // The sink is copied under the lock and called after it is released, so a sink may itself show
    // a box or replace the sink without deadlocking.
    std::lock_guard lock(g_sinkMutex);
    sink = g_sink;
  }
  std::u16string_view body = text ? text : u"";
  std::u16string_view title = caption ? caption : u"Error";
  return sink ? sink(owner, body, title, type) : WriteToStderr(owner, body, title, type);
}

}  // namespace qiro::win32
