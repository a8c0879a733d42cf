// The certificate expiry warning.
#pragma once

namespace zoro {

void FireCertExpiryWarning();

}  // namespace zoro
