#pragma once
// A structure lists its fields once with QIRO_UA_FIELDS(...); the binary
// encoding walks them in order.

#define QIRO_UA_FIELDS(...)       \
  template <class V>              \
  void visitFields(V&& v) {       \
    v(__VA_ARGS__);               \
  }                               \
  template <class V>              \
  void visitFields(V&& v) const { \
    v(__VA_ARGS__);               \
  }
