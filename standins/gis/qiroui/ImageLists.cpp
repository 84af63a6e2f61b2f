#include "standins/gis/qiroui/ImageLists.h"

namespace qiro::qiroui {

gis::UiImageList MakeImageList(gis::UiInstance, UINT, int, gis::UiColor) { return {}; }

}  // namespace qiro::qiroui
