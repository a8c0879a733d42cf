// The load and unload hooks of a library that has nothing else: each hook, and the end of
// a static the load hook made, write a word to the file descriptor named by
// SV7_HOOKS_PROBE_FD, so that a test sees which ran and in what order.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/ModuleHooks.h"

namespace {
int Fd() {
  const char* fd = std::getenv("SV7_HOOKS_PROBE_FD");
  return fd != nullptr ? std::atoi(fd) : -1;
}
void Say(const char* word) {
  const int fd = Fd();
  if (fd >= 0 && ::write(fd, word, std::strlen(word)) < 0) std::abort();
}
struct Static {
  ~Static() { Say("statics;"); }
};
}  // namespace

namespace plat {
void OnModuleLoad() {
  static Static s_static;  // made now, as the module's own statics are
  Say("load;");
}
void OnModuleUnload() { Say("unload;"); }
}  // namespace plat
