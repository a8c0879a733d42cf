// The main thread's private messages.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

constexpr plat::UINT WM_VENDOR_EVENT_MSG = 0x403;
constexpr plat::UINT WM_CERT_EXPIRY_MSG = 0x404;
constexpr plat::UINT WM_CTRL_CHANGED_MSG = 0x405;
constexpr plat::UINT WM_VERIFY_ITADMIN_POLICIES = 0x406;

}  // namespace zoro
