// The record accessors and lists of the suite's libraries on any bytes: every read stays
// inside the buffer it was given (each buffer here is allocated to its exact size, so
// AddressSanitizer sees a single byte too far) and gives what the bytes say.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "vendorapi/Records.h"

namespace {

using fuzz::Check;

// Heap bytes of exactly the given size (an empty block still has an address).
struct Exact {
  explicit Exact(std::vector<std::uint8_t> bytes) : size(bytes.size()), data(new std::uint8_t[size]) {
    std::copy(bytes.begin(), bytes.end(), data.get());
  }
  // Must stay declared before data: members are initialised in declaration order, and the
  // allocation of data reads size.
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> data;
};

// An offset anywhere: mostly near the buffer, sometimes anywhere at all (wrap-around).
std::size_t AnyOffset(FuzzedDataProvider& in, std::size_t size) {
  // Full-range values reach offsets where adding a length would wrap; the narrow range below
  // concentrates on the last bytes and just past the end.
  if (in.ConsumeBool()) return in.ConsumeIntegral<std::size_t>();
  return in.ConsumeIntegralInRange<std::size_t>(0, size + 8);
}

// Compares ReadU32 and WriteU32 with a simple model of the same buffer, at one offset that may lie
// outside it.
void Words(FuzzedDataProvider& in, const Exact& buf) {
  const std::size_t offset = AnyOffset(in, buf.size);
  const std::uint32_t got = vendor::ReadU32(buf.data.get(), buf.size, offset);
  // Testing offset first keeps the subtraction from wrapping. With 10 bytes, offset 6 leaves 4 and
  // is inside; offset 7 leaves 3 and is outside, so a partly covered word counts as absent.
  const bool inside = offset <= buf.size && buf.size - offset >= 4;
  std::uint32_t want = 0;
  if (inside) std::memcpy(&want, buf.data.get() + offset, 4);
  Check(got == want, "ReadU32 gives the word inside the buffer, 0 outside");
  Check(vendor::ReadU32(nullptr, buf.size, offset) == 0, "ReadU32 of no buffer is 0");

  std::vector<std::uint8_t> before(buf.data.get(), buf.data.get() + buf.size);
  const std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
  vendor::WriteU32(buf.data.get(), buf.size, offset, value);
  // The model changes only for an inside offset; otherwise the snapshot stays as it was, and any
  // byte written by the call fails the comparison.
  if (inside) std::memcpy(before.data() + offset, &value, 4);
  Check(std::equal(before.begin(), before.end(), buf.data.get()), "WriteU32 changes only the word inside");
}

// Checks ReadText and then WriteText against a model, with the offset and the field length each
// free to exceed the buffer.
void Texts(FuzzedDataProvider& in, const Exact& buf) {
  const std::size_t offset = AnyOffset(in, buf.size);
  const std::size_t field =
      in.ConsumeBool() ? in.ConsumeIntegral<std::size_t>() : in.ConsumeIntegralInRange<std::size_t>(0, buf.size + 8);
  const std::string text = vendor::ReadText(buf.data.get(), buf.size, offset, field);
  std::string want;
  if (offset < buf.size) {
    // The field is cut at the buffer's end without ever adding offset and field, which could wrap.
    // For a 10-byte buffer, offset 6 and field 33 leave room for 4 bytes.
    const std::size_t room = std::min(field, buf.size - offset);
    const auto* p = reinterpret_cast<const char*>(buf.data.get() + offset);
    // If there is no zero byte, find returns the end of the room, so an unterminated field yields
    // all its bytes.
    want.assign(p, std::find(p, p + room, '\0'));
  }
  Check(text == want, "ReadText gives the field up to its first zero byte or its end");
  Check(vendor::ReadText(nullptr, buf.size, offset, field).empty(), "ReadText of no buffer is empty");

  std::vector<std::uint8_t> before(buf.data.get(), buf.data.get() + buf.size);
  const std::string written = in.ConsumeRandomLengthString(96);
  vendor::WriteText(buf.data.get(), buf.size, offset, field, written);
  // An outside offset or an empty field must change nothing. The test also guarantees that room is
  // at least 1, so room - 1 below cannot wrap.
  if (offset < buf.size && field != 0) {
    const std::size_t room = std::min(field, buf.size - offset);
    const std::size_t n = std::min(written.size(), room - 1);
    // The whole field is zeroed before the text goes in, so old bytes behind a shorter text must
    // vanish. With room 4, "abcdef" is expected as "abc" and a zero.
    std::fill(before.begin() + static_cast<std::ptrdiff_t>(offset),
              before.begin() + static_cast<std::ptrdiff_t>(offset + room), 0);
    std::memcpy(before.data() + offset, written.data(), n);
  }
  Check(std::equal(before.begin(), before.end(), buf.data.get()),
        "WriteText fills only its field, cut and zero-terminated");
}

// A list as a library returns it: a count the library chose, then the entries the request
// allowed room for.
template <typename Entry>
void List(FuzzedDataProvider& in) {
  const auto count = in.ConsumeIntegral<std::int32_t>();
  const bool bounded = in.ConsumeBool();
  // When bounded, room is drawn independently of count, so the count may claim more entries than
  // exist and the view has to rely on the limit it is given. Otherwise room follows the count, up
  // to 6.
  const std::int64_t room = bounded ? in.ConsumeIntegralInRange<std::int64_t>(0, 6)
                                    : std::clamp<std::int64_t>(count, 0, 6);  // an honest count
  std::vector<std::uint8_t> bytes(4 + static_cast<std::size_t>(room) * Entry::kSize);
  std::memcpy(bytes.data(), &count, 4);
  const std::vector<std::uint8_t> fill = in.ConsumeBytes<std::uint8_t>(bytes.size() - 4);
  std::copy(fill.begin(), fill.end(), bytes.begin() + 4);
  // An unbounded view has only the count to go by, so a count above 6 would send it past this
  // buffer. Negative counts go on, with room 0.
  if (!bounded && count > room) return;  // a library that lies about its own buffer
  const Exact list(bytes);

  const vendor::ListView<Entry> view =
      bounded ? vendor::ListView<Entry>(list.data.get(), room) : vendor::ListView<Entry>(list.data.get());
  // With room 3, a count of 9 gives 3 entries and a count of -5 gives none, while rawCount still
  // reports 9 or -5.
  const auto expected = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, room));
  Check(view.size() == expected, "the count is clamped to 0 .. what the request allowed");
  Check(view.empty() == (expected == 0), "empty() agrees with size()");
  Check(view.rawCount() == count, "rawCount is the count as returned");
  for (std::size_t i = 0; i < view.size(); ++i) {
    const Entry e = view.at(i);
    Check(std::memcmp(e.data(), list.data.get() + 4 + i * Entry::kSize, Entry::kSize) == 0, "entry i is a copy");
  }
  // The added value may be 0, so the index directly after the last entry is tried as well as far
  // ones.
  const Entry past = view.at(view.size() + in.ConsumeIntegral<std::uint16_t>());
  Check(std::all_of(past.bytes.begin(), past.bytes.end(), [](std::uint8_t b) { return b == 0; }),
        "an entry past the end is all zero, nothing is read");

  const vendor::ListView<Entry> none(nullptr, room);
  Check(none.size() == 0 && none.rawCount() == 0 && none.empty(), "no list is an empty list");
}

template <typename Record>
Record RecordFrom(FuzzedDataProvider& in) {
  Record r;
  const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(Record::kSize);
  // ConsumeBytes returns fewer bytes when the input runs short; the rest of the record then keeps
  // its default-constructed content.
  std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
  return r;
}

void CheckText(const std::string& text, std::size_t field) {
  // Equality is allowed because a field filled to its last byte has no terminator and is read
  // whole.
  Check(text.size() < field || text.size() == field, "a text is no longer than its field");
  Check(text.find('\0') == std::string::npos, "a text ends at its first zero byte");
}

// Reads the text fields of records filled with arbitrary bytes, then adds an SSID to a scan
// request whose stored count is just as arbitrary.
void Records(FuzzedDataProvider& in) {
  const auto profile = RecordFrom<vendor::ProfileRecord>(in);
  CheckText(profile.Name(), vendor::ProfileRecord::kNameSize);
  CheckText(profile.Ssid(), vendor::ProfileRecord::kSsidSize);
  CheckText(profile.BssidText(), vendor::ProfileRecord::kBssidSize);
  const auto entry = RecordFrom<vendor::PreferredEntry>(in);
  CheckText(entry.Name(), vendor::PreferredEntry::kNameSize);
  CheckText(entry.Ssid(), vendor::PreferredEntry::kSsidSize);
  CheckText(entry.BssidText(), vendor::PreferredEntry::kBssidSize);
  const auto scan = RecordFrom<vendor::ScanEntry>(in);
  CheckText(scan.Ssid(), vendor::ScanEntry::kSsidSize);
  // A text field at the very end of a record is cut at the record's end.
  CheckText(scan.Text(vendor::ScanEntry::kSize - 3, 33), 3);
  const auto status = RecordFrom<vendor::ConnectionStatus>(in);
  CheckText(status.Text(vendor::ConnectionStatus::kProfileName, vendor::ConnectionStatus::kProfileNameSize),
            vendor::ConnectionStatus::kProfileNameSize);

  auto scanRequest = RecordFrom<vendor::ActiveScanRequest>(in);
  // Taken before Add, since it decides both whether there is room and which slot is filled. It may
  // lie far above kMaxSsids, and Add must then refuse.
  const std::uint32_t n = scanRequest.Count();
  const std::string ssid = in.ConsumeRandomLengthString(40);
  const bool added = scanRequest.Add(ssid);
  Check(added == (n < vendor::ActiveScanRequest::kMaxSsids), "a full request takes no more SSIDs");
  if (added) {
    Check(scanRequest.Count() == n + 1, "an added SSID is counted");
    // Slots follow the 4-byte count, so the new one has index n, the old count. Reading 33 bytes
    // covers 32 characters and a terminator.
    const std::string slot = scanRequest.Text(4 + n * vendor::ActiveScanRequest::kSlotSize, 33);
    // Without a zero byte, find gives npos and the minimum is 32; substr then stops at the end of
    // a shorter text. An SSID of "ab", a zero and "c" is expected back as "ab".
    Check(slot == ssid.substr(0, std::min<std::size_t>(ssid.find('\0'), 32)), "the SSID is stored, cut to 32");
  }
}

}  // namespace

// One provider feeds all steps in turn, so changing what an early step consumes changes the
// meaning of saved inputs for the later ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length) {
  FuzzedDataProvider in(input, length);
  const Exact buf(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64)));
  Words(in, buf);
  Texts(in, buf);
  // Values 4 and 5 skip the lists and leave more of the input for Records. An exhausted provider
  // returns the lowest value, so short inputs take case 0.
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      List<vendor::PreferredEntry>(in);
      break;
    case 1:
      List<vendor::ScanEntry>(in);
      break;
    case 2:
      List<vendor::AdapterEntry>(in);
      break;
    case 3:
      List<vendor::ProfileRecord>(in);
      break;
    default:
      break;
  }
  Records(in);
  return 0;
}
