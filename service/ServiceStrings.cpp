/*
 * Maps a text number to a string literal through one switch; the views point at static storage, so
 * a caller may keep them without copying.
 */
#include "service/ServiceStrings.h"

#include "service/CommandLine.h"

namespace qiro::service {

std::u16string_view LoadServiceString(uint32_t id) {
  switch (id) {
    case kStringNeedsWindows2000: return u"Для работы QiroServer требуется Windows 2000 или выше.";
    case kStringRegisterFailed: return u"Не удалось зарегистрировать службу сервера QiroServer.";
    case kStringUnregisterFailed: return u"Не удалось удалить службу сервера QiroServer.";
    case kStringAppTitle: return u"QiroServer";
    default: return u"";
  }
}

}  // namespace qiro::service
