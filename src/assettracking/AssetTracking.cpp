#include "netdetect/NetDetect.h"

namespace zoro {

// The Asset Tracking configuration comes with the asset tracking work; until then nothing
// is sent to the adapter.
plat::DWORD CDriver::SetAssetTrackingCfgData() { return 0; }

}  // namespace zoro
