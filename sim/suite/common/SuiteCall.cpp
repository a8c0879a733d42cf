/*
 * Gathers the log record of one exported call and hands it over once. The constructor enters the
 * call bracket and takes the caller's identity, the argument methods append name and value and
 * return the object so that calls chain, and Done, or Fault when an error is planned, adds the
 * result and passes the record on. The record is moved away at that point, so arguments must be
 * added before it.
 */
#include "sim/suite/common/SuiteCall.h"

#include <cstdio>
#include <cstring>

#include "sim/world/WifiRecords.h"

namespace sim::suitehost {

std::string DecText(std::uint64_t v) { return std::to_string(v); }

std::string HexText(std::uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
  return s;
}

// 65535 gives "65535", 65536 gives "0x10000".
std::string ResultText(std::uint32_t v) { return v < 0x10000 ? DecText(v) : HexText(v); }

SuiteCall::SuiteCall(const char* library, const char* function)
    : entered_(EnterCall()), call_{library, function, {}, {}, CurrentUser()} {
  if (call_.identity.empty()) call_.identity = "service";
}

SuiteCall::~SuiteCall() { LeaveCall(entered_); }

SuiteCall& SuiteCall::Arg(const char* name, std::string value) {
  call_.args.emplace_back(name, std::move(value));
  return *this;
}

SuiteCall& SuiteCall::Header(const void* header) {
  if (header == nullptr) return Arg("header", "null");
  std::uint32_t w[2];
  std::memcpy(w, header, sizeof w);
  return Arg("header", std::to_string(w[0]) + "," + std::to_string(w[1]));
}

SuiteCall& SuiteCall::HexBytes(const char* name, const void* data, std::size_t size) {
  if (data == nullptr) return Arg(name, "null");
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::string text;
  text.reserve(size * 3);
  // Room for a blank, two digits and the terminator.
  char pair[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", p[i]);
    text += pair;
  }
  return Arg(name, std::move(text));
}

std::optional<std::uint32_t> SuiteCall::Fault(const std::string& detail) {
  std::optional<std::uint32_t> error = CheckFault(call_.function, detail);
  if (error) {
    Arg("fault", "planned");
    Done(*error);
  }
  return error;
}

std::uint32_t SuiteCall::Done(std::uint32_t result) {
  // Only the first result is recorded; a later Done just returns its value.
  if (!recorded_) {
    recorded_ = true;
    call_.result = ResultText(result);
    RecordCall(std::move(call_));
  }
  return result;
}

bool HeaderIs(const void* header, std::uint32_t size) {
  if (header == nullptr) return false;
  std::uint32_t w[2];
  std::memcpy(w, header, sizeof w);
  return w[0] == wifirec::kHeaderVersion && w[1] == size;
}

}  // namespace sim::suitehost
