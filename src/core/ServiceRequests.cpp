#include "core/ServiceRequests.h"

#include <atomic>

namespace zoro {

namespace {

// Set by the module object's constructor and cleared by its destructor (load and unload
// hooks); every other thread only reads it.
constinit std::atomic<IServiceRequests*> s_pService{nullptr};

}  // namespace

IServiceRequests* ServiceRequests() { return s_pService.load(); }
void SetServiceRequests(IServiceRequests* service) { s_pService.store(service); }

}  // namespace zoro
