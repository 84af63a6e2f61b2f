// The data-change sink as a server sees it: its interfaces and references.
#include <gtest/gtest.h>

#include "dabridge/DataCallback.h"
#include "platform/com/ConnectionPoint.h"

namespace qiro::opcda {
namespace {

TEST(DataCallback, QueryInterfaceAnswersItsTwoInterfacesOnly) {
  // The new object starts with a count of 1. The null argument makes a sink that belongs to no
  // connection.
  auto* sink = new CDataCallback(nullptr);  // the connection's reference
  IOPCDataCallback* self = sink;
  struct Case {
    const char* name;
    IID iid;
    HRESULT hr;
  };
  const Case cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IOPCDataCallback", IID_IOPCDataCallback, S_OK},
      {"IOPCServer", IID_IOPCServer, E_NOINTERFACE},
      {"IConnectionPoint", IID_IConnectionPoint, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to a non-null marker, so the refused interfaces show that the pointer is actually set
    // to null.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(sink->QueryInterface(c.iid, &object), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(object, self) << "one identity for both";
      // One reference from creation, one from QueryInterface and one from this AddRef make 3. The
      // two releases bring the count back to 1 for the next case.
      EXPECT_EQ(sink->AddRef(), 3u) << "a reference was added for the caller";
      sink->Release();
      sink->Release();
    } else {
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(sink->AddRef(), 2u) << "no reference added";
      sink->Release();
    }
  }
  EXPECT_EQ(sink->QueryInterface(IID_IOPCDataCallback, nullptr), E_INVALIDARG);
  // Reaching 0 here confirms that the cases and the refused null pointer left no reference behind.
  EXPECT_EQ(sink->Release(), 0u);  // gone
}

TEST(DataCallback, ADetachedSinkAnswersCallsAndKeepsItsCount) {
  auto* sink = new CDataCallback(nullptr);
  OPCHANDLE handle = 1;
  VARIANT value;
  VariantInit(&value);
  WORD quality = 0xC0;
  FILETIME stamp{};
  HRESULT error = S_OK;
  // Without a connection there is nowhere to pass the data, but the server still gets S_OK for all
  // four notifications.
  EXPECT_EQ(sink->OnDataChange(0, 1, S_OK, S_OK, 1, &handle, &value, &quality, &stamp, &error), S_OK);
  EXPECT_EQ(sink->OnReadComplete(0, 1, S_OK, S_OK, 1, &handle, &value, &quality, &stamp, &error), S_OK);
  EXPECT_EQ(sink->OnWriteComplete(0, 1, S_OK, 1, &handle, &error), S_OK);
  EXPECT_EQ(sink->OnCancelComplete(0, 1), S_OK);
  EXPECT_EQ(sink->Release(), 0u) << "the call's own reference was given back";
}

}  // namespace
}  // namespace qiro::opcda
