/* The zero-configuration service module: the eight entry points its host calls. */
#ifndef SV7ZOROS_H
#define SV7ZOROS_H

#include <stdint.h>

#if defined(_WIN32)
#define SV7_API __declspec(dllexport)
#else
#define SV7_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the module's main thread; 1 when start-up ended within 10000 ms. */
SV7_API int32_t VE7Run(void);
/* Ends the main thread; 1 when it ended within 5000 ms (it is terminated otherwise). */
SV7_API int32_t VE7Stop(void);
/* A service-control request as the dispatcher passes it. */
SV7_API void VE7SCMHandler(uint32_t control, uint32_t eventType);
/* Arms the auto-apply timer (negative due time: cancels it); 1 when the timer call succeeded. */
SV7_API int32_t VE7SetAutoApplyTimer(int32_t dueTimeMs, uint32_t periodMs);
SV7_API int32_t VE7SwitchToSolvane7Mode(int32_t resumeAutoApply);
SV7_API int32_t VE7SwitchToNonSolvane7Mode(int32_t pauseAutoApply);
/* Applies a profile of the suite database; the vendor status goes to *status. Returns 0. */
SV7_API int32_t VE7ConnectToProfile(const char* profileName, uint32_t profileType, uint32_t* status);
/* Disconnects the adapter; the vendor status goes to *status. Returns 0. */
SV7_API int32_t VE7DisconnectFromWLAN(uint32_t* status);

typedef int32_t (*PFN_VE7Run)(void);
typedef int32_t (*PFN_VE7Stop)(void);
typedef void (*PFN_VE7SCMHandler)(uint32_t, uint32_t);
typedef int32_t (*PFN_VE7SetAutoApplyTimer)(int32_t, uint32_t);
typedef int32_t (*PFN_VE7SwitchToSolvane7Mode)(int32_t);
typedef int32_t (*PFN_VE7SwitchToNonSolvane7Mode)(int32_t);
typedef int32_t (*PFN_VE7ConnectToProfile)(const char*, uint32_t, uint32_t*);
typedef int32_t (*PFN_VE7DisconnectFromWLAN)(uint32_t*);

#ifdef __cplusplus
}

#include <type_traits>

/* The eight exports as a host holds them, each resolved by its name. */
struct Sv7Exports {
  PFN_VE7Run Run = nullptr;
  PFN_VE7Stop Stop = nullptr;
  PFN_VE7SCMHandler SCMHandler = nullptr;
  PFN_VE7SetAutoApplyTimer SetAutoApplyTimer = nullptr;
  PFN_VE7SwitchToSolvane7Mode SwitchToSolvane7Mode = nullptr;
  PFN_VE7SwitchToNonSolvane7Mode SwitchToNonSolvane7Mode = nullptr;
  PFN_VE7ConnectToProfile ConnectToProfile = nullptr;
  PFN_VE7DisconnectFromWLAN DisconnectFromWLAN = nullptr;

  /* Resolves every export through lookup(name), which gives its address or null. Result:
     the name of the first missing export, or null when all were found. */
  template <typename Lookup>
  const char* Resolve(Lookup&& lookup) {
    const char* missing = nullptr;
    auto one = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(lookup(name));
      if (entry == nullptr && missing == nullptr) missing = name;
    };
    one(Run, "VE7Run");
    one(Stop, "VE7Stop");
    one(SCMHandler, "VE7SCMHandler");
    one(SetAutoApplyTimer, "VE7SetAutoApplyTimer");
    one(SwitchToSolvane7Mode, "VE7SwitchToSolvane7Mode");
    one(SwitchToNonSolvane7Mode, "VE7SwitchToNonSolvane7Mode");
    one(ConnectToProfile, "VE7ConnectToProfile");
    one(DisconnectFromWLAN, "VE7DisconnectFromWLAN");
    return missing;
  }
};
#endif

#endif
