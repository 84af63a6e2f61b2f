// Text from servers into numbers, dates and GUIDs: VariantChangeType from
// VT_BSTR to every scalar type, and back to text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/com/Com.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = qiro::com::AllocBstr(text);
  static const VARTYPE kTargets[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4,   VT_UI4,  VT_INT, VT_UINT,
                                     VT_I8, VT_UI8, VT_R4, VT_R8,  VT_BOOL, VT_DATE, VT_CY,  VT_DECIMAL};
  for (VARTYPE vt : kTargets) {
    VARIANT out, back;
    VariantInit(&out);
    VariantInit(&back);
    if (SUCCEEDED(VariantChangeType(&out, &src, 0, vt))) VariantChangeType(&back, &out, 0, VT_BSTR);
    VariantClear(&back);
    VariantClear(&out);
  }
  VariantClear(&src);
  GUID g;
  qiro::com::ParseGuid(text, g);
  return 0;
}
