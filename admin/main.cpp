// QiroOPCAdmin: the administrator of the QiroOPC service.
#include "admin/app/AdminApp.h"
#include "platform/mfc/WxBinding.h"

#include <wx/debug.h>

namespace {
qiro::admin::CQOPCAdminApp theApp;
}  // namespace

int main(int argc, char** argv) {
#ifdef NDEBUG
  // The toolkit's own checks are for development builds.
  wxSetAssertHandler(nullptr);
#endif
  return qiro::mfc::AfxWinMain(argc, argv);
}
