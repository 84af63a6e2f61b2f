/*
 * Joins data folder and file name for the loader; without a folder, the loader only resets state.
 */
#include "common/helpers/DataFolder.h"
#include "service/ServiceConfig.h"

namespace qiro::service {

void LoadServiceConfig(ServiceObject& service) {
  std::u16string folder;
  std::optional<std::u16string> path;
  if (GetDataFolder(folder)) path = folder + kServiceConfigFileName;
  LoadServiceConfigFile(service, path);
}

}  // namespace qiro::service
