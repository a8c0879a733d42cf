#include "service/ServiceControl.h"

namespace zoro {

// Service-control requests are served with the service-control work.
void SCMHandler(plat::DWORD, plat::DWORD) {}

}  // namespace zoro
