// The certificate expiry warning: raises "Cert expiry alert" when the client certificate of
// the current connection expires within the configured number of days.
#pragma once

namespace zoro {

// Runs on the main thread for each WM_CERT_EXPIRY_MSG that passed the service frame's checks.
void FireCertExpiryWarning();

}  // namespace zoro
