/*
 * Scales an int by a ratio, with -1 for a zero divisor or a result outside int.
 */
#include "platform/mfc/Types.h"

#include <cstdlib>
#include <limits>

namespace qiro::mfc {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  long long q = p / c;
  // With 7, 1 and 2, q is 3, r is 1 and the result 4.
  long long r = p % c;
  // Round half away from zero.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}

}  // namespace qiro::mfc
