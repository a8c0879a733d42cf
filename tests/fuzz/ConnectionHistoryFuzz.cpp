// The stored connection history as ReadConnectionHistoryFromRegistry reads it: any number of
// subkeys with any values, of any type and length (an SSID length above the buffer, SSID
// bytes without a terminator, channel texts of any bytes). Properties: no record keeps an
// SSID length above 32, and what the module writes back reads back as the same history.
//
// Input, per subkey: a flags byte (which values are left out or stored as a string), six
// 32-bit words (authentication, cipher, high and low time, SSID length, band), then a length
// byte and that many SSID bytes, a length byte and that many channel-text bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "netdetect/NetDetect.h"
#include "sim/world/Registry.h"
#include "sim/world/World.h"

namespace {

using fuzz::Check;

constexpr const char* kKey = "HKU\\.DEFAULT\\SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
constexpr const char* kWords[] = {"authAlgorithm", "cipherAlgorithm", "dwHighDateTime",
                                  "dwLowDateTime", "uSSIDLength",     "dwBandType"};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_at < m_size; }
  std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::uint32_t Word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::vector<std::uint8_t> Bytes() {
    std::vector<std::uint8_t> out;
    for (std::size_t n = Byte(); n > 0 && More(); --n) out.push_back(Byte());
    return out;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

std::string Text(const zoro::CNetDetectProfileSet& set) {
  std::string text;
  for (const auto& r : set) {
    text += std::string(reinterpret_cast<const char*>(r.ssid.ucSSID), r.ssid.uSSIDLength) + "|" +
            std::to_string(r.authAlgorithm) + "|" + std::to_string(r.cipherAlgorithm) + "|" +
            std::to_string(r.Timestamp64()) + "|" + std::to_string(r.dwBandType) + "|" +
            zoro::FormatChannelHints(r.channelHints) + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (fuzz::InstallSuite({}), true);
  (void)installed;
  fuzz::BeginInput();
  sim::Registry& reg = sim::W().Reg();
  Reader in(data, size);
  for (int index = 0; in.More() && index < 12; ++index) {
    const std::string key = std::string(kKey) + "\\NDP" + std::to_string(index);
    reg.CreateKey(key, ".DEFAULT");
    const std::uint8_t flags = in.Byte();
    for (int w = 0; w < 6; ++w) {
      const std::uint32_t value = in.Word();
      if ((flags >> w & 1) != 0) continue;  // left out
      reg.SetDword(key, kWords[w], value, ".DEFAULT");
    }
    const std::vector<std::uint8_t> ssid = in.Bytes();
    const std::vector<std::uint8_t> hints = in.Bytes();
    if ((flags & 0x40) == 0) reg.SetBinary(key, "ucSSID", ssid, ".DEFAULT");
    if ((flags & 0x80) == 0) {
      reg.SetBinary(key, "channelHints", hints, ".DEFAULT");
    } else {
      reg.SetString(key, "channelHints", std::string(hints.begin(), hints.end()), ".DEFAULT");
    }
  }

  (void)zoro::ReadConnectionHistoryFromRegistry();
  const zoro::CNetDetectProfileSet first = zoro::ND().s_connectionHistory;
  for (const auto& r : first) Check(r.ssid.uSSIDLength <= 32, "no SSID length above 32");

  // Written back and read again: the same history.
  (void)zoro::WriteConnectionHistoryIntoRegistry();
  zoro::ND().s_connectionHistory.clear();
  (void)zoro::ReadConnectionHistoryFromRegistry();
  Check(Text(zoro::ND().s_connectionHistory) == Text(first), "the history reads back as it was written");

  // Channel texts: what is parsed formats to a text that parses to the same list.
  zoro::ChannelHintList parsed, again;
  zoro::ParseChannelHints(std::string(reinterpret_cast<const char*>(data), size), parsed);
  zoro::ParseChannelHints(zoro::FormatChannelHints(parsed), again);
  Check(parsed == again, "formatted channel hints parse back");
  fuzz::EndInput();
  return 0;
}
