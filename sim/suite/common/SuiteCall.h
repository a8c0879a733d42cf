// One exported call being served: collects its readable arguments, checks the fault plan and
// records the call with its result in the call log.
//
// Argument values: numbers in decimal (Dec) or as "0x" and upper-case hex digits (Hex);
// texts as they are, "null" for a null text; pointers "null" or "set"; request headers as
// "156,3660" (their two words); records by their name fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/suite/common/SuiteHost.h"

// Private to each stand-in library: never exported.
#if !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif

namespace sim::suitehost {

std::string DecText(std::uint64_t v);
std::string HexText(std::uint64_t v);
// Results: decimal below 0x10000 ("0", "87"), hex from there ("0x43297").
std::string ResultText(std::uint32_t v);

class SuiteCall {
 public:
  // Takes the identity the calling thread acts as now, for the call log.
  SuiteCall(const char* library, const char* function);
  ~SuiteCall();
  SuiteCall(const SuiteCall&) = delete;
  SuiteCall& operator=(const SuiteCall&) = delete;

  SuiteCall& Arg(const char* name, std::string value);
  SuiteCall& Dec(const char* name, std::uint64_t v) { return Arg(name, DecText(v)); }
  SuiteCall& Hex(const char* name, std::uint64_t v) { return Arg(name, HexText(v)); }
  SuiteCall& Text(const char* name, const char* text) { return Arg(name, text != nullptr ? text : "null"); }
  SuiteCall& Ptr(const char* name, const void* p) { return Arg(name, p != nullptr ? "set" : "null"); }
  // A request header: "156,3660", or "null".
  SuiteCall& Header(const void* header);
  // Bytes as hexadecimal pairs separated by blanks ("01 00 2a"); "null" for none.
  SuiteCall& HexBytes(const char* name, const void* data, std::size_t size);

  // The fault plan of the call ("function" and, with a detail, "function:detail"): the error
  // to fail with, recorded as the call's result.
  std::optional<std::uint32_t> Fault(const std::string& detail = {});

  // Records the call with its result and gives the result back.
  std::uint32_t Done(std::uint32_t result);

 private:
  bool entered_;  // first: the bracket covers the whole call
  CallRecord call_;
  bool recorded_ = false;
};

// The two words of a request header (null: false).
bool HeaderIs(const void* header, std::uint32_t size);

}  // namespace sim::suitehost

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
