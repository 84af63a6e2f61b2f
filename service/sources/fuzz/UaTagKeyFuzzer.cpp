// Tag keys from layer documents: any UTF-16 text turned into a node id, in
// either ANSI code page, must neither crash nor leak, and what it gives must
// format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/Text.h"
#include "service/sources/UaValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qiro;
  if (size == 0) return 0;
  const bool cp1251 = data[0] & 1;
  std::u16string key((size - 1) / 2, u'\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  text::SetAnsiCodePage(cp1251 ? text::CodePage::Windows1251 : text::CodePage::Utf8);
  const std::optional<opcua::NodeId> node = service::ParseUaTagKey(key);
  text::SetAnsiCodePage(text::CodePage::Utf8);
  if (node && node->toString().empty()) std::abort();
  return 0;
}
