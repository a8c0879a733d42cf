// Clang's thread-safety analysis (-Wthread-safety): which lock guards which data, and which
// functions take, give back or need a lock. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define ZORO_TS_ATTRIBUTE(x) __attribute__((x))
#else
#define ZORO_TS_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) ZORO_TS_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY ZORO_TS_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) ZORO_TS_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) ZORO_TS_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) ZORO_TS_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZORO_TS_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZORO_TS_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZORO_TS_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) ZORO_TS_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ZORO_TS_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ZORO_TS_ATTRIBUTE(no_thread_safety_analysis)
