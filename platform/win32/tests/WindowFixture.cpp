// Test fixture: holds a named "STATIC" window until its standard input
// closes, then ends without destroying it.
#include <cstdio>
#include <string>

#include "platform/text/Text.h"
#include "platform/win32/Messages.h"

int main(int argc, char** argv) {
  using namespace qiro::win32;
  if (argc != 2) return 2;
  std::u16string name = qiro::text::Utf8ToUtf16(argv[1]);
  HWND hwnd = CreateWindowExW(0, u"STATIC", name.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {}
  return 0;
}
