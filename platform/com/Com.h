// The COM runtime: everything in one include.
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComTypes.h"
#include "platform/com/DateTime.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/LiveCounters.h"
#include "platform/com/Memory.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/com/VariantText.h"
