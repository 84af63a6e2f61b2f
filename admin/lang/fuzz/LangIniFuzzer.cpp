// "lang.ini" beside the language files: any bytes give a value of one line
// or none, and a value taken as a language code is fit for a file name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "admin/lang/LanguageChoice.h"

using namespace qiro::admin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto [section, key] : {std::pair{u"lang", u"lang"}, std::pair{u"Lang", u"other"}}) {
    const auto value = ProfileValueInText(bytes, section, key);
    if (!value) continue;
    if (value->find(u'\n') != std::u16string::npos) __builtin_trap();
    if (!IsLanguageCode(*value)) continue;
    if (value->empty() || value->size() > 7) __builtin_trap();
    for (char16_t c : *value)
      if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
        __builtin_trap();
    (void)LcidFromLangCode(*value);
  }
  return 0;
}
