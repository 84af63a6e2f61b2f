// A layer that keeps its items in memory, with answers a test can script.
#pragma once

#include <map>
#include <string>

#include "common/gis/GisMap.h"
#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"
#include "platform/com/Stream.h"

namespace qiro::testing {

class FakeLayer : public com::ComObject<ILayer> {
 public:
  // Tests fill and inspect this map directly. A name without an entry is an absent item.
  std::map<std::u16string, std::string> items;
  HRESULT readResult = S_OK;
  HRESULT writeResult = S_OK;
  VARIANT_BOOL writeAnswer = VARIANT_TRUE;
  // Counts the attempts, failed and refused ones included.
  int writes = 0;

  HRESULT raw_ReadItem(BSTR name, IStream* stream, LONG, VARIANT_BOOL* ok) override {
    if (FAILED(readResult)) return readResult;
    auto it = items.find(std::u16string(com::BstrView(name)));
    // An absent item writes nothing and still answers true, so the reader cannot tell it from an
    // empty one.
    if (it != items.end()) {
      ULONG written = 0;
      // Leaves the stream positioned behind the last byte; the reader has to rewind it.
      HRESULT hr = stream->Write(it->second.data(), ULONG(it->second.size()), &written);
      if (FAILED(hr)) return hr;
    }
    *ok = VARIANT_TRUE;
    return S_OK;
  }

  // Stores the whole stream, whatever its position.
  HRESULT raw_WriteItem(BSTR name, IStream* stream, LONG, VARIANT_BOOL* ok) override {
    ++writes;
    if (FAILED(writeResult)) return writeResult;
    *ok = writeAnswer;
    // A refusal is a successful call with a false answer, and the item keeps its old bytes. It
    // differs from a failing `writeResult`.
    if (writeAnswer != VARIANT_TRUE) return S_OK;
    // STATFLAG_NONAME spares a name string that would have to be freed here.
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), ULONG(bytes.size()), &read);
    items[std::u16string(com::BstrView(name))] = bytes;
    return S_OK;
  }

  // The members from here on answer E_NOTIMPL, so code under test that starts to depend on one
  // sees a failure.
  HRESULT raw_GetPath(BSTR*) override { return E_NOTIMPL; }
  HRESULT raw_GetObjectTypes(IObjectTypes**) override { return E_NOTIMPL; }
  HRESULT raw_GetMapObjects(IMapObjects**) override { return E_NOTIMPL; }
  HRESULT raw_GetOwnDatabasePath(BSTR*) override { return E_NOTIMPL; }
  HRESULT raw_GetThemes(ILayerThemes**) override { return E_NOTIMPL; }
  HRESULT raw_GetDatabases(ILayerDatabases**) override { return E_NOTIMPL; }
  HRESULT raw_GetOwnDatabaseId(LONG*) override { return E_NOTIMPL; }
  HRESULT raw_GetState(LONG* state) override {
    *state = -1;
    return S_OK;
  }
};

}  // namespace qiro::testing
