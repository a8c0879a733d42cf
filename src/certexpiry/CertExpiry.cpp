#include "certexpiry/CertExpiry.h"

namespace zoro {

// The certificate lookup and the alert come with the certificate expiry work.
void FireCertExpiryWarning() {}

}  // namespace zoro
