// "Обновить" of the server and tags page for OPC UA: the stored tags of a
// server compared with the server's address space, each change offered to
// the user and applied through the main frame's messages.
#pragma once

#include "common/doc/ConfigNode.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin {

// `server`: the OPCUAServer element of the page's item (its own, or the
// tag item's server); nothing happens for another element or one without
// ConnectionParams. `tag`: the OPCUATag of a tag item, checked at once, or
// null for every tag of the server behind the progress dialog. A server
// that cannot be reached gets the warning "Не удалось соединиться с
// сервером %1.". `page` is used only before the first question: answering
// one may replace it.
void RunUaTagRefresh(mfc::CWnd* page, ConfigNode* server, ConfigNode* tag);

}  // namespace qiro::admin
