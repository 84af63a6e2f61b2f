// IStream on a growable memory block (what CreateStreamOnHGlobal gave).
#pragma once

#include "platform/com/Unknown.h"

// Declares byte streams in two layers: ISequentialStream reads and writes, and IStream adds a
// movable position, sizing, copying, locking and cloning. STATSTG carries what Stat reports.
// CreateStreamOnHGlobal makes the memory-backed stream, which starts empty, so a caller writes
// first and then seeks back to the start before reading.
struct ISequentialStream : IUnknown {
  static constexpr IID kIid{0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
  using Base = IUnknown;

  virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };

// After Stat, a non-null pwcsName belongs to the caller, who frees it with CoTaskMemFree;
// STATFLAG_NONAME asks for the name to be left out.
struct STATSTG {
  LPOLESTR pwcsName;  // CoTaskMem, null for a memory stream
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct IStream : ISequentialStream {
  static constexpr IID kIid{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  using Base = ISequentialStream;

  // The offset is signed, so it can go backwards from the current position or the end. A move of 0
  // with STREAM_SEEK_CUR reports the position without changing it.
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  // By the COM contract the clone shares the stream's bytes but keeps its own position, so a write
  // through one is seen through the other.
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

inline constexpr IID IID_ISequentialStream = ISequentialStream::kIid;
inline constexpr IID IID_IStream = IStream::kIid;

// A new, empty memory stream. `memory` must be null (E_INVALIDARG
// otherwise): the stream owns its block and frees it on the last Release.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);
