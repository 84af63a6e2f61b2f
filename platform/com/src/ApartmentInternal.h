#pragma once

#include "platform/com/Apartment.h"

namespace qiro::com::detail {
// Refuses further posts and drops the queued calls.
void CloseApartment(const ApartmentRef& apartment);
}  // namespace qiro::com::detail
