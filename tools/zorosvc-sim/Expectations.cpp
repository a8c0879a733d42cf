#include "Expectations.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "ScenarioParser.h"

namespace zsim {

namespace {

// Milliseconds as seconds with three decimals, so 1500 reads "1.500s".
std::string Secs(Ms ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3fs", static_cast<double>(ms) / 1000.0);
  return buf;
}

// Strips one pair of quotes at most. The length test keeps a lone quote character, which is both
// front and back, as it is.
std::string Unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Both ends are inclusive: a happening exactly at after or before still counts. An end that is not
// set does not limit.
bool InWindow(const Expectation& e, const Happening& h) {
  if (e.after && h.t < *e.after) return false;
  if (e.before && h.t > *e.before) return false;
  return true;
}

// The bytes of a value logged as hexadecimal pairs ("01 00 2a"); none for other text.
std::optional<std::vector<std::uint8_t>> HexPairs(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

bool ArgBytesMatch(const CallMatch::ArgBytes& want, const Happening& h) {
  for (const auto& [n, v] : h.args) {
    if (n != want.name) continue;
    auto bytes = HexPairs(v);
    if (!bytes || want.offset > bytes->size() || bytes->size() - want.offset < want.bytes.size()) return false;
    return std::equal(want.bytes.begin(), want.bytes.end(), bytes->begin() + static_cast<std::ptrdiff_t>(want.offset));
  }
  return false;
}

bool ArgsMatch(const CallMatch& c, const Happening& h) {
  for (const CallMatch::ArgBytes& b : c.argBytes) {
    if (!ArgBytesMatch(b, h)) return false;
  }
  for (const auto& [name, value] : c.args) {
    bool found = false;
    for (const auto& [n, v] : h.args) {
      if (n == name && ValuesEqual(value, v)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The key of a registry write as expected, against the key the world shows (HKLM\..., HKU\SID\...).
// Keys and value names compare without case, as the registry does; HKCU stands for any
// user's hive; HKEY_LOCAL_MACHINE and HKEY_USERS for their short forms.
bool KeyMatches(std::string expected, const std::string& shown) {
  for (auto [longName, shortName] : {std::pair{"HKEY_LOCAL_MACHINE\\", "HKLM\\"}, std::pair{"HKEY_USERS\\", "HKU\\"},
                                     std::pair{"HKEY_CURRENT_USER\\", "HKCU\\"}}) {
    if (expected.rfind(longName, 0) == 0) expected = shortName + expected.substr(std::strlen(longName));
  }
  if (expected.rfind("HKCU\\", 0) == 0) {
    if (shown.rfind("HKU\\", 0) != 0) return false;
    // The search starts past "HKU\" and so finds the backslash that ends the SID. Expected
    // HKCU\Software\X against shown HKU\S-1-5-18\Software\X compares Software\X on both sides.
    std::size_t sidEnd = shown.find('\\', 4);
    return sidEnd != std::string::npos && SameText(expected.substr(5), shown.substr(sidEnd + 1));
  }
  return SameText(expected, shown);
}

// text: "KEY NAME = DATA", as the world notes a value set.
bool RegistryWriteMatches(const RegistryWriteMatch& m, const std::string& text) {
  // The unnamed default value of a key is written "@" in the text.
  const std::string name = m.value.empty() ? "@" : m.value;
  const std::string tail = " " + name + " = ";
  // The value's name and data are known, so the key is what stands before them.
  for (std::size_t at = text.find(" = "); at != std::string::npos; at = text.find(" = ", at + 1)) {
    // There must be room before " = " for the name and the space in front of it; otherwise the
    // unsigned subtraction below would wrap. In "K @ = 5" the " = " is at 3 and the name is one
    // long, so the key ends at 1.
    if (at < name.size() + 1) continue;
    const std::size_t keyEnd = at - name.size() - 1;
    // A key, a name or the data can itself contain " = ", so a place where name or key does not
    // fit is skipped and the next one tried. The first place where both fit decides the result by
    // its data.
    if (!SameText(text.substr(keyEnd, tail.size()), tail)) continue;
    if (!KeyMatches(m.key, text.substr(0, keyEnd))) continue;
    const std::string data = text.substr(at + 3);
    if (m.dword) {
      char buf[24];
      // Numbers are compared in their written form, eight lower-case hex digits: 26 is
      // "dword:0000001a".
      std::snprintf(buf, sizeof buf, "dword:%08x", *m.dword);
      return data == buf;
    }
    // The expected text fits a plain string and an expandable one alike; the data, unlike key and
    // name, compares with case.
    if (m.text) return data == "\"" + *m.text + "\"" || data == "expand:\"" + *m.text + "\"";
    return true;
  }
  return false;
}

// Whether one happening is what the expectation's body describes (the window aside).
bool Matches(const ExpectBody& body, const Happening& h) {
  using K = Happening::Kind;
  // The body holds one alternative, so one of these branches at most is entered, and each returns.
  // Kinds not listed, such as in-order, registry and store bodies, reach the final false.
  if (const auto* t = std::get_if<TraceMatch>(&body)) {
    if (h.kind != K::Trace) return false;
    // A given text must be the whole trace text; without one, contains is searched for as a
    // substring. If both are empty, every trace fits, since an empty string is found anywhere.
    if (!t->text.empty() ? h.text != t->text : h.text.find(t->contains) == std::string::npos) return false;
    if (t->level && *t->level != h.level) return false;
    return t->thread.empty() || t->thread == h.thread;
  }
  if (const auto* t = std::get_if<TraceEventMatch>(&body)) {
    if (h.kind != K::TraceEvent || h.text != t->text) return false;
    if (t->eventId && *t->eventId != h.eventId) return false;
    return !t->type || *t->type == h.type;
  }
  if (const auto* c = std::get_if<CallMatch>(&body)) {
    if (h.kind != K::Call || h.function != c->function) return false;
    if (!c->library.empty() && c->library != h.library) return false;
    if (!c->thread.empty() && c->thread != h.thread) return false;
    // The result goes through ValuesEqual, so hex and decimal spellings of one number agree, while
    // function, library, thread and identity must be identical texts.
    if (c->result && !ValuesEqual(*c->result, h.result)) return false;
    if (!c->identity.empty() && c->identity != h.identity) return false;
    return ArgsMatch(*c, h);
  }
  if (const auto* x = std::get_if<ExportMatch>(&body)) {
    if (h.kind != K::Export || h.function != x->name) return false;
    if (x->result && !ValuesEqual(std::to_string(*x->result), h.result)) return false;
    // When a status is expected, an export that reported none does not match.
    return !x->status || (h.status && *h.status == *x->status);
  }
  if (const auto* ev = std::get_if<EventMatch>(&body)) {
    if (h.kind != K::Event || h.function != ev->name) return false;
    return ev->op.empty() || ev->op == h.text;
  }
  if (const auto* o = std::get_if<OutputMatch>(&body)) {
    if (h.kind != (o->debug ? K::Debug : K::Stdout) || h.text != o->text) return false;
    return o->thread.empty() || o->thread == h.thread;
  }
  if (const auto* w = std::get_if<RegistryWriteMatch>(&body)) {
    return h.kind == K::RegistryWrite && RegistryWriteMatches(*w, h.text);
  }
  if (const auto* ob = std::get_if<ObjectMatch>(&body)) {
    if (h.kind != K::Object || h.function != ob->name) return false;
    if (!ob->type.empty() && ob->type != h.text) return false;
    // The access list compares as exact text. Expecting an empty one matches an object created
    // with default security, whose detail is empty.
    return !ob->access || *ob->access == h.detail;
  }
  return false;
}

std::string Show(const Happening& h) {
  using K = Happening::Kind;
  switch (h.kind) {
    case K::Trace:
      return "trace " + std::to_string(h.level) + " \"" + h.text + "\" at " + Secs(h.t) + " on " + h.thread;
    case K::TraceEvent: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%X", h.eventId);
      return "trace event " + std::string(buf) + " \"" + h.text + "\" at " + Secs(h.t);
    }
    case K::Call: {
      std::string s = h.library + "." + h.function + "(";
      for (std::size_t i = 0; i < h.args.size(); ++i) s += (i ? ", " : "") + h.args[i].first + "=" + h.args[i].second;
      return s + ") = " + h.result + " at " + Secs(h.t);
    }
    case K::Export:
      return h.function + " returned " + h.result + " at " + Secs(h.t);
    case K::Event:
      return h.function + " " + h.text + " at " + Secs(h.t);
    case K::Stdout:
      return "stdout \"" + h.text + "\" at " + Secs(h.t);
    case K::Debug:
      return "debug \"" + h.text + "\" at " + Secs(h.t) + " on " + h.thread;
    case K::RegistryWrite:
      return "set " + h.text + " at " + Secs(h.t);
    case K::Object:
      return h.text + " " + h.function + (h.detail.empty() ? " with default security" : " with access " + h.detail) +
             " at " + Secs(h.t);
    case K::Other:
      return h.tag + " " + h.text + " at " + Secs(h.t);
  }
  return "";
}

// Whether h came close to what the body describes: shown to tell the reader why an expected
// happening was not seen.
bool Near(const ExpectBody& body, const Happening& h) {
  using K = Happening::Kind;
  // Looser than Matches: level, thread, arguments, results and the like are dropped, and the
  // window is not looked at. A full match is near too, which is how one outside its window shows
  // up in the explanation.
  if (const auto* t = std::get_if<TraceMatch>(&body)) {
    return h.kind == K::Trace && (!t->text.empty() ? h.text == t->text : h.text.find(t->contains) != std::string::npos);
  }
  if (const auto* c = std::get_if<CallMatch>(&body)) return h.kind == K::Call && h.function == c->function;
  if (const auto* x = std::get_if<ExportMatch>(&body)) return h.kind == K::Export && h.function == x->name;
  if (const auto* ev = std::get_if<EventMatch>(&body)) return h.kind == K::Event && h.function == ev->name;
  if (const auto* te = std::get_if<TraceEventMatch>(&body)) {
    // Either half is enough here: the right text under another event id, or the right id with
    // another text.
    return h.kind == K::TraceEvent && (h.text == te->text || (te->eventId && h.eventId == *te->eventId));
  }
  // Any line on the right channel is near, whatever its text.
  if (const auto* o = std::get_if<OutputMatch>(&body)) return h.kind == (o->debug ? K::Debug : K::Stdout);
  if (const auto* w = std::get_if<RegistryWriteMatch>(&body)) {
    // The same key and value name with the data left open, so a write of the wrong data is
    // reported.
    RegistryWriteMatch anyData{w->key, w->value, std::nullopt, std::nullopt};
    return h.kind == K::RegistryWrite && RegistryWriteMatches(anyData, h.text);
  }
  if (const auto* ob = std::get_if<ObjectMatch>(&body)) return h.kind == K::Object && h.function == ob->name;
  return false;
}

// What one body needs to remember of a run to explain its outcome: the first near miss
// and how many there were, and the arguments of the first call of its function (an
// argument name that no call of the function has is a mistake in the scenario, not a call
// that did not happen: without this check an absent expectation would hold by itself).
struct BodyWatch {
  explicit BodyWatch(const ExpectBody& b) : body(&b) {}
  const ExpectBody* body;
  std::optional<Happening> firstNear;
  std::size_t nearCount = 0;
  std::optional<std::vector<std::string>> exampleArgs;

  void See(const Happening& h) {
    if (Near(*body, h) && nearCount++ == 0) firstNear = h;
    const auto* c = std::get_if<CallMatch>(body);
    if (c != nullptr && (!c->args.empty() || !c->argBytes.empty()) && !exampleArgs && h.kind == Happening::Kind::Call &&
        h.function == c->function && (c->library.empty() || c->library == h.library)) {
      exampleArgs.emplace();
      for (const auto& a : h.args) exampleArgs->push_back(a.first);
    }
  }

  std::string NearMiss() const {
    if (!firstNear) return "";
    std::string s = "; seen instead: " + Show(*firstNear);
    // The first near miss is already shown in full, so three of them read "and 2 more like it".
    if (nearCount > 1) s += " (and " + std::to_string(nearCount - 1) + " more like it)";
    return s;
  }

  std::string UnknownArgument() const {
    const auto* c = std::get_if<CallMatch>(body);
    if (c == nullptr || !exampleArgs) return "";
    std::vector<std::string> named;
    for (const auto& arg : c->args) named.push_back(arg.first);
    for (const auto& arg : c->argBytes) named.push_back(arg.name);
    for (const std::string& name : named) {
      if (std::find(exampleArgs->begin(), exampleArgs->end(), name) == exampleArgs->end()) {
        std::string names;
        for (const auto& a : *exampleArgs) names += (names.empty() ? "" : ", ") + a;
        return c->function + " has no argument '" + name + "' (its arguments: " + names + ")";
      }
    }
    return "";
  }
};

std::string Times(std::size_t n) { return std::to_string(n) + " time" + (n == 1 ? "" : "s"); }

}  // namespace

// One expectation as the run goes. A plain expectation counts what matched and keeps the
// first; an in-order one keeps the step it waits for, when the step before it was met, and
// whether the step it waits for had already been seen by then.
struct ExpectationChecker::State {
  const Expectation* e = nullptr;
  std::vector<BodyWatch> watches;  // the body's, or one per step

  // A plain expectation.
  std::size_t seen = 0;
  std::optional<Happening> firstSeen;
  std::size_t firstSeenAt = 0;  // its place in the run
  Ms lastSeenT = 0;             // the latest match
  std::size_t lastSeenAt = 0;
  std::optional<Ms> oneTooManyT;  // the match past a count or an at-most limit
  std::size_t oneTooManyAt = 0;

  // An in-order expectation.
  const InOrder* order = nullptr;
  std::size_t step = 0;         // the step waited for
  Ms lastT = 0;                 // when the step before it was met
  std::size_t lastAt = 0;       // by which happening
  std::vector<bool> seenSoFar;  // per step: its body matched a happening so far
  bool seenEarlier = false;     // the step waited for matched before the step before it was met

  void See(const Happening& h, std::size_t place) {
    for (BodyWatch& w : watches) w.See(h);
    if (order == nullptr) {
      if (!InWindow(*e, h) || !Matches(e->body, h)) return;
      if (seen == 0) {
        firstSeen = h;
        firstSeenAt = place;
      }
      const std::optional<std::uint32_t> limit = e->atMost ? e->atMost : e->count;
      if (limit && seen == *limit) {
        oneTooManyT = h.t;
        oneTooManyAt = place;
      }
      lastSeenT = h.t;
      lastSeenAt = place;
      ++seen;
      return;
    }
    const std::size_t n = order->steps.size();
    if (step >= n) return;
    for (std::size_t i = step + 1; i < n; ++i) {
      if (!seenSoFar[i] && Matches(order->steps[i].body, h)) seenSoFar[i] = true;
    }
    const Expectation& current = order->steps[step];
    if (InWindow(*e, h) && InWindow(current, h) && Matches(current.body, h)) {
      ++step;
      lastT = h.t;
      lastAt = place;
      seenEarlier = step < n && seenSoFar[step];
    }
  }

  Outcome Finish() const {
    Outcome o{e, false, "", std::nullopt};
    if (order != nullptr) return FinishInOrder();
    if (std::string bad = watches[0].UnknownArgument(); !bad.empty()) {
      o.detail = bad;
      return o;
    }
    if (seen > 0) {
      o.at = firstSeen->t;
      o.happening = firstSeenAt;
    }
    // A count is decided by the last happening it counts, or by the one too many.
    if ((e->atMost || e->count) && seen > 0) {
      o.at = oneTooManyT ? *oneTooManyT : lastSeenT;
      o.happening = oneTooManyT ? oneTooManyAt : lastSeenAt;
    }
    if (e->absent) {
      o.holds = seen == 0;
      if (!o.holds) o.detail = "seen " + Times(seen) + ", first: " + Show(*firstSeen);
      return o;
    }
    if (e->atMost) {
      o.holds = seen <= *e->atMost;
      o.detail = "seen " + Times(seen);
      if (!o.holds) o.detail += ", first: " + Show(*firstSeen);
      return o;
    }
    if (e->count) {
      o.holds = seen == *e->count;
      o.detail = "seen " + Times(seen);
      if (!o.holds && seen == 0) o.detail += watches[0].NearMiss();
      return o;
    }
    o.holds = seen > 0;
    o.detail = o.holds ? "first at " + Secs(firstSeen->t) : "not seen" + watches[0].NearMiss();
    return o;
  }

  Outcome FinishInOrder() const {
    Outcome o{e, true, "", std::nullopt};
    if (step > 0) {
      o.at = lastT;
      o.happening = lastAt;
    }
    for (std::size_t i = 0; i < order->steps.size(); ++i) {
      const Expectation& s = order->steps[i];
      if (std::string bad = watches[i].UnknownArgument(); !bad.empty()) {
        o.holds = false;
        o.detail = "step " + std::to_string(i + 1) + ": " + bad;
        return o;
      }
      if (i < step) continue;
      o.holds = false;
      std::string where = i == 0 ? "" : " after step " + std::to_string(i) + " (at " + Secs(lastT) + ")";
      o.detail = "step " + std::to_string(i + 1) + " (" + s.Describe() + ", " + s.loc.Text() + ") not seen" + where +
                 (i > 0 && seenEarlier ? "; it was seen earlier" : watches[i].NearMiss());
      return o;
    }
    o.detail = "last step at " + Secs(lastT);
    return o;
  }
};

ExpectationChecker::ExpectationChecker(const std::vector<Expectation>& expectations) {
  for (const Expectation& e : expectations) {
    m_order.push_back(&e);
    // Checked on the registry and the profile stores at the end.
    if (std::holds_alternative<RegistryMatch>(e.body) || std::holds_alternative<StoreMatch>(e.body) ||
        std::holds_alternative<RegistryRecordMatch>(e.body))
      continue;
    auto state = std::make_unique<State>();
    state->e = &e;
    if (const auto* order = std::get_if<InOrder>(&e.body)) {
      state->order = order;
      state->seenSoFar.assign(order->steps.size(), false);
      for (const Expectation& step : order->steps) state->watches.emplace_back(step.body);
    } else {
      state->watches.emplace_back(e.body);
    }
    m_states.push_back(std::move(state));
  }
}

// Defined here because destroying the unique_ptrs needs the full definition of State, which the
// header only declares.
ExpectationChecker::~ExpectationChecker() = default;

void ExpectationChecker::See(const Happening& h) {
  for (auto& state : m_states) state->See(h, m_seen);
  ++m_seen;
}

namespace {

std::string ShowData(const RegistryView::Data& d) {
  // A REG_DWORD whose data is not four bytes long falls through to the type and size form, so the
  // copy below never reads past the data.
  if (d.type == 4 && d.bytes.size() == 4) {
    std::uint32_t v;
    std::memcpy(&v, d.bytes.data(), 4);
    char buf[24];
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    return buf;
  }
  if (d.type == 1 || d.type == 2) {
    // The data is taken as one byte per character, and the terminating zeros are dropped before it
    // is quoted.
    std::string s(d.bytes.begin(), d.bytes.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return "\"" + s + "\"";
  }
  std::string s = "type " + std::to_string(d.type) + ", " + std::to_string(d.bytes.size()) + " bytes";
  return s;
}

Outcome CheckRegistry(const Expectation& e, const RegistryMatch& m, const RegistryView& reg) {
  Outcome o{&e, false, "", std::nullopt};
  // With no value name, missing asks about the key itself; with one, it asks about that value.
  if (m.missing && m.value.empty()) {
    o.holds = !reg.KeyExists(m.key);
    if (!o.holds) o.detail = "the key exists";
    return o;
  }
  auto data = reg.Value(m.key, m.value);
  if (m.missing) {
    o.holds = !data;
    if (!o.holds) o.detail = "it holds " + ShowData(*data);
    return o;
  }
  if (!data) {
    // The verdict is the same either way; telling the two apart shows how much of the path is
    // there.
    o.detail = reg.KeyExists(m.key) ? "the value does not exist" : "the key does not exist";
    return o;
  }
  if (m.dword) {
    std::uint32_t v = 0;
    // Type and size are settled before the bytes are read, so a string that spells the same number
    // does not hold.
    o.holds = data->type == 4 && data->bytes.size() == 4;
    if (o.holds) {
      std::memcpy(&v, data->bytes.data(), 4);
      o.holds = v == *m.dword;
    }
  } else if (m.text) {
    std::string s(data->bytes.begin(), data->bytes.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    // Plain and expandable strings are both accepted, as for registry writes seen during the run,
    // and the text compares with case.
    o.holds = (data->type == 1 || data->type == 2) && s == *m.text;
  } else if (m.bytes) {
    o.holds = data->type == 3 && std::string(data->bytes.begin(), data->bytes.end()) == *m.bytes;
  }
  o.detail = "it holds " + ShowData(*data);
  return o;
}

// A record's value as the file writes it: a DWORD by its number, a string or a binary value
// by its text (trailing zero bytes left out).
bool RecordValueIs(const RegistryView::Data& d, const std::string& expected) {
  if (d.type == 4 && d.bytes.size() == 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, d.bytes.data(), 4);
    return ValuesEqual(expected, std::to_string(v));
  }
  std::string s(d.bytes.begin(), d.bytes.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return (d.type == 1 || d.type == 2 || d.type == 3) && s == expected;
}

// One subkey must hold every value named, together: a subkey whose values came from two
// records matches neither.
Outcome CheckRecord(const Expectation& e, const RegistryRecordMatch& m, const RegistryView& reg) {
  Outcome o{&e, false, "", std::nullopt};
  std::uint32_t matching = 0, named = 0;
  std::string nearMiss;
  for (const std::string& sub : reg.SubKeys(m.key)) {
    const std::string path = m.key + "\\" + sub;
    auto holds = [&](const std::vector<std::pair<std::string, std::string>>& pairs, std::string* wrong) {
      for (const auto& [name, value] : pairs) {
        auto data = reg.Value(path, name);
        if (!data || !RecordValueIs(*data, value)) {
          if (wrong != nullptr) *wrong = sub + " has " + name + (data ? " = " + ShowData(*data) : " missing");
          return false;
        }
      }
      return true;
    };
    if (!holds(m.where, nullptr)) continue;
    ++named;
    std::string wrong;
    if (holds(m.values, &wrong))
      ++matching;
    else if (nearMiss.empty())
      nearMiss = wrong;
  }
  if (!reg.KeyExists(m.key))
    o.detail = "the key does not exist";
  else if (matching == 0 && named == 0)
    o.detail = "no subkey matches where:";
  else if (matching == 0)
    o.detail = "no subkey holds all the values together: " + nearMiss;
  else
    o.detail = std::to_string(matching) + " subkey" + (matching == 1 ? "" : "s") + " hold" +
               (matching == 1 ? "s" : "") + " the record";
  if (e.absent)
    o.holds = matching == 0;
  else if (e.count)
    o.holds = matching == *e.count;
  else if (e.atMost)
    o.holds = matching <= *e.atMost;
  else
    o.holds = matching > 0;
  return o;
}

std::string HexBytes(const std::vector<std::uint8_t>& b) {
  std::string s;
  char buf[4];
  // Four characters of buffer fit a space, two digits and the terminator exactly. Output stops
  // after 32 bytes, and longer data ends in " ...".
  for (std::size_t i = 0; i < b.size() && i < 32; ++i) {
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", b[i]);
    s += buf;
  }
  return b.size() > 32 ? s + " ..." : s;
}

Outcome CheckStore(const Expectation& e, const StoreMatch& m, const StoreView* stores) {
  Outcome o{&e, false, "", std::nullopt};
  if (stores == nullptr) {
    o.detail = "no store to check";
    return o;
  }
  const std::vector<StoreView::Profile> all = stores->Profiles(m.store);
  std::string held;
  for (const auto& p : all) held += (held.empty() ? "" : ", ") + p.name;
  if (m.profiles) {
    std::vector<std::string> names;
    for (const auto& p : all) names.push_back(p.name);
    o.holds = names == *m.profiles;
    o.detail = "it holds [" + held + "]";
    return o;
  }
  const StoreView::Profile* found = nullptr;
  for (const auto& p : all) {
    if (p.name == m.profile && (!m.type || *m.type == p.type)) {
      found = &p;
      break;
    }
  }
  if (m.missing) {
    o.holds = found == nullptr;
    if (!o.holds) o.detail = "it is there";
    return o;
  }
  if (found == nullptr) {
    o.detail = "not there; it holds [" + held + "]";
    return o;
  }
  for (const auto& [offset, bytes] : m.raw) {
    const std::vector<std::uint8_t>& r = found->record;
    const bool fits = offset <= r.size() && bytes.size() <= r.size() - offset;
    std::vector<std::uint8_t> actual;
    if (fits)
      actual.assign(r.begin() + static_cast<long>(offset), r.begin() + static_cast<long>(offset + bytes.size()));
    if (!fits || actual != bytes) {
      o.detail = "at offset " + std::to_string(offset) + " the record holds " + HexBytes(actual);
      return o;
    }
  }
  if (m.customData) {
    const std::vector<std::uint8_t> want = m.suiteMarker ? stores->SuiteMarker() : *m.customData;
    if (found->customData != want) {
      o.detail = found->customData ? "its custom data is " + HexBytes(*found->customData) : "it has no custom data";
      return o;
    }
  }
  o.holds = true;
  o.detail = "type " + std::to_string(found->type);
  return o;
}

}  // namespace

bool ValuesEqual(const std::string& expected, const std::string& actual) {
  std::string a = Unquote(expected), b = Unquote(actual);
  // Equal texts settle it without parsing, so values that are not numbers match only when
  // identical, case included.
  if (a == b) return true;
  auto x = ParseInteger(a), y = ParseInteger(b);
  // Both must be whole numbers. The 32-bit reading applies only if each lies between INT32_MIN and
  // 0xFFFFFFFF: -1 equals 0xFFFFFFFF, but 0x180045202 is not cut down to equal 0x80045202.
  if (x && y) {
    // 32-bit results read either way: 0x80045202 and -2147200510 are the same word.
    return *x == *y || (static_cast<std::uint32_t>(*x) == static_cast<std::uint32_t>(*y) && *x >= INT32_MIN &&
                        *y >= INT32_MIN && *x <= 0xFFFFFFFFll && *y <= 0xFFFFFFFFll);
  }
  return false;
}

std::vector<Outcome> ExpectationChecker::Finish(const RegistryView& registry, const StoreView* stores) const {
  std::vector<Outcome> out;
  std::size_t next = 0;
  for (const Expectation* e : m_order) {
    if (const auto* m = std::get_if<RegistryMatch>(&e->body)) {
      out.push_back(CheckRegistry(*e, *m, registry));
    } else if (const auto* st = std::get_if<StoreMatch>(&e->body)) {
      out.push_back(CheckStore(*e, *st, stores));
    } else if (const auto* rr = std::get_if<RegistryRecordMatch>(&e->body)) {
      out.push_back(CheckRecord(*e, *rr, registry));
    } else {
      out.push_back(m_states[next++]->Finish());
    }
  }
  return out;
}

std::vector<Outcome> CheckExpectations(const std::vector<Expectation>& expectations,
                                       const std::vector<Happening>& happenings, const RegistryView& registry,
                                       const StoreView* stores) {
  ExpectationChecker checker(expectations);
  // The order of the list is the order of the run: in-order steps and first matches depend on it,
  // as times are not sorted here.
  for (const Happening& h : happenings) checker.See(h);
  return checker.Finish(registry, stores);
}

}  // namespace zsim
