#include "Expectations.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ScenarioParser.h"

namespace zsim {

namespace {

std::string Secs(Ms ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3fs", static_cast<double>(ms) / 1000.0);
  return buf;
}

std::string Unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool InWindow(const Expectation& e, const Happening& h) {
  if (e.after && h.t < *e.after) return false;
  if (e.before && h.t > *e.before) return false;
  return true;
}

bool ArgsMatch(const CallMatch& c, const Happening& h) {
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
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                                               std::tolower(static_cast<unsigned char>(y)); });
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
    std::size_t sidEnd = shown.find('\\', 4);
    return sidEnd != std::string::npos && SameText(expected.substr(5), shown.substr(sidEnd + 1));
  }
  return SameText(expected, shown);
}

// text: "KEY NAME = DATA", as the world notes a value set.
bool RegistryWriteMatches(const RegistryWriteMatch& m, const std::string& text) {
  const std::string name = m.value.empty() ? "@" : m.value;
  const std::string tail = " " + name + " = ";
  // The value's name and data are known, so the key is what stands before them.
  for (std::size_t at = text.find(" = "); at != std::string::npos; at = text.find(" = ", at + 1)) {
    if (at < name.size() + 1) continue;
    const std::size_t keyEnd = at - name.size() - 1;
    if (!SameText(text.substr(keyEnd, tail.size()), tail)) continue;
    if (!KeyMatches(m.key, text.substr(0, keyEnd))) continue;
    const std::string data = text.substr(at + 3);
    if (m.dword) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "dword:%08x", *m.dword);
      return data == buf;
    }
    if (m.text) return data == "\"" + *m.text + "\"" || data == "expand:\"" + *m.text + "\"";
    return true;
  }
  return false;
}

// Whether one happening is what the expectation's body describes (the window aside).
bool Matches(const ExpectBody& body, const Happening& h) {
  using K = Happening::Kind;
  if (const auto* t = std::get_if<TraceMatch>(&body)) {
    if (h.kind != K::Trace) return false;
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
    if (c->result && !ValuesEqual(*c->result, h.result)) return false;
    return ArgsMatch(*c, h);
  }
  if (const auto* x = std::get_if<ExportMatch>(&body)) {
    if (h.kind != K::Export || h.function != x->name) return false;
    if (x->result && !ValuesEqual(std::to_string(*x->result), h.result)) return false;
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
    return !ob->access || *ob->access == h.detail;
  }
  return false;
}

std::string Show(const Happening& h) {
  using K = Happening::Kind;
  switch (h.kind) {
    case K::Trace: return "trace " + std::to_string(h.level) + " \"" + h.text + "\" at " + Secs(h.t) + " on " + h.thread;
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
    case K::Export: return h.function + " returned " + h.result + " at " + Secs(h.t);
    case K::Event: return h.function + " " + h.text + " at " + Secs(h.t);
    case K::Stdout: return "stdout \"" + h.text + "\" at " + Secs(h.t);
    case K::Debug: return "debug \"" + h.text + "\" at " + Secs(h.t) + " on " + h.thread;
    case K::RegistryWrite: return "set " + h.text + " at " + Secs(h.t);
    case K::Object:
      return h.text + " " + h.function + (h.detail.empty() ? " with default security" : " with access " + h.detail) +
             " at " + Secs(h.t);
    case K::Other: return h.tag + " " + h.text + " at " + Secs(h.t);
  }
  return "";
}

// What came closest, to tell the reader why an expected happening was not seen.
std::string NearMiss(const ExpectBody& body, const std::vector<Happening>& hs) {
  using K = Happening::Kind;
  std::vector<const Happening*> near;
  for (const auto& h : hs) {
    if (const auto* t = std::get_if<TraceMatch>(&body)) {
      if (h.kind == K::Trace && (!t->text.empty() ? h.text == t->text : h.text.find(t->contains) != std::string::npos)) {
        near.push_back(&h);
      }
    } else if (const auto* c = std::get_if<CallMatch>(&body)) {
      if (h.kind == K::Call && h.function == c->function) near.push_back(&h);
    } else if (const auto* x = std::get_if<ExportMatch>(&body)) {
      if (h.kind == K::Export && h.function == x->name) near.push_back(&h);
    } else if (const auto* ev = std::get_if<EventMatch>(&body)) {
      if (h.kind == K::Event && h.function == ev->name) near.push_back(&h);
    } else if (const auto* te = std::get_if<TraceEventMatch>(&body)) {
      if (h.kind == K::TraceEvent && (h.text == te->text || (te->eventId && h.eventId == *te->eventId))) near.push_back(&h);
    } else if (const auto* o = std::get_if<OutputMatch>(&body)) {
      if (h.kind == (o->debug ? K::Debug : K::Stdout)) near.push_back(&h);
    } else if (const auto* w = std::get_if<RegistryWriteMatch>(&body)) {
      RegistryWriteMatch anyData{w->key, w->value, std::nullopt, std::nullopt};
      if (h.kind == K::RegistryWrite && RegistryWriteMatches(anyData, h.text)) near.push_back(&h);
    } else if (const auto* ob = std::get_if<ObjectMatch>(&body)) {
      if (h.kind == K::Object && h.function == ob->name) near.push_back(&h);
    }
  }
  if (near.empty()) return "";
  std::string s = "; seen instead: " + Show(*near[0]);
  if (near.size() > 1) s += " (and " + std::to_string(near.size() - 1) + " more like it)";
  return s;
}

// An argument name that no call of the function has is a mistake in the scenario, not a
// call that did not happen: without this check an absent expectation would hold by itself.
std::string UnknownArgument(const ExpectBody& body, const std::vector<Happening>& hs) {
  const auto* c = std::get_if<CallMatch>(&body);
  if (c == nullptr || c->args.empty()) return "";
  const Happening* example = nullptr;
  for (const auto& h : hs) {
    if (h.kind == Happening::Kind::Call && h.function == c->function && (c->library.empty() || c->library == h.library)) {
      example = &h;
      break;
    }
  }
  if (example == nullptr) return "";
  for (const auto& arg : c->args) {
    const std::string& name = arg.first;  // not a structured binding: clang 14 cannot capture one
    bool known = std::any_of(example->args.begin(), example->args.end(), [&](const auto& a) { return a.first == name; });
    if (!known) {
      std::string names;
      for (const auto& a : example->args) names += (names.empty() ? "" : ", ") + a.first;
      return c->function + " has no argument '" + name + "' (its arguments: " + names + ")";
    }
  }
  return "";
}

Outcome CheckOne(const Expectation& e, const std::vector<Happening>& hs) {
  Outcome o{&e, false, "", std::nullopt};
  if (std::string bad = UnknownArgument(e.body, hs); !bad.empty()) {
    o.detail = bad;
    return o;
  }
  std::vector<const Happening*> seen;
  for (const auto& h : hs) {
    if (InWindow(e, h) && Matches(e.body, h)) seen.push_back(&h);
  }
  if (!seen.empty()) o.at = seen.front()->t;
  if (e.absent) {
    o.holds = seen.empty();
    if (!o.holds) {
      o.detail = "seen " + std::to_string(seen.size()) + " time" + (seen.size() == 1 ? "" : "s") + ", first: " + Show(*seen[0]);
    }
    return o;
  }
  if ((e.atMost || e.count) && !seen.empty()) {
    // A count is decided by the last happening it counts, or by the one too many.
    const std::size_t limit = e.atMost ? *e.atMost : *e.count;
    o.at = seen.size() > limit ? seen[limit]->t : seen.back()->t;
  }
  if (e.atMost) {
    o.holds = seen.size() <= *e.atMost;
    o.detail = "seen " + std::to_string(seen.size()) + " time" + (seen.size() == 1 ? "" : "s");
    if (!o.holds) o.detail += ", first: " + Show(*seen[0]);
    return o;
  }
  if (e.count) {
    o.holds = seen.size() == *e.count;
    o.detail = "seen " + std::to_string(seen.size()) + " time" + (seen.size() == 1 ? "" : "s");
    if (!o.holds && seen.empty()) o.detail += NearMiss(e.body, hs);
    return o;
  }
  o.holds = !seen.empty();
  o.detail = o.holds ? "first at " + Secs(seen[0]->t) : "not seen" + NearMiss(e.body, hs);
  return o;
}

Outcome CheckInOrder(const Expectation& e, const InOrder& order, const std::vector<Happening>& hs) {
  Outcome o{&e, true, "", std::nullopt};
  std::size_t pos = 0;
  Ms lastT = 0;
  for (std::size_t i = 0; i < order.steps.size(); ++i) {
    const Expectation& step = order.steps[i];
    if (std::string bad = UnknownArgument(step.body, hs); !bad.empty()) {
      o.holds = false;
      o.detail = "step " + std::to_string(i + 1) + ": " + bad;
      return o;
    }
    std::size_t found = hs.size();
    for (std::size_t k = pos; k < hs.size(); ++k) {
      if (InWindow(e, hs[k]) && InWindow(step, hs[k]) && Matches(step.body, hs[k])) {
        found = k;
        break;
      }
    }
    if (found == hs.size()) {
      o.holds = false;
      std::string where = i == 0 ? "" : " after step " + std::to_string(i) + " (at " + Secs(lastT) + ")";
      // Seen, only too early?
      bool earlier = false;
      for (std::size_t k = 0; k < pos && !earlier; ++k) earlier = Matches(step.body, hs[k]);
      o.detail = "step " + std::to_string(i + 1) + " (" + step.Describe() + ", " + step.loc.Text() + ") not seen" + where +
                 (earlier ? "; it was seen earlier" : NearMiss(step.body, hs));
      return o;
    }
    pos = found + 1;
    lastT = hs[found].t;
    o.at = lastT;
  }
  o.detail = "last step at " + Secs(lastT);
  return o;
}

std::string ShowData(const RegistryView::Data& d) {
  if (d.type == 4 && d.bytes.size() == 4) {
    std::uint32_t v;
    std::memcpy(&v, d.bytes.data(), 4);
    char buf[24];
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    return buf;
  }
  if (d.type == 1 || d.type == 2) {
    std::string s(d.bytes.begin(), d.bytes.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return "\"" + s + "\"";
  }
  std::string s = "type " + std::to_string(d.type) + ", " + std::to_string(d.bytes.size()) + " bytes";
  return s;
}

Outcome CheckRegistry(const Expectation& e, const RegistryMatch& m, const RegistryView& reg) {
  Outcome o{&e, false, "", std::nullopt};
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
    o.detail = reg.KeyExists(m.key) ? "the value does not exist" : "the key does not exist";
    return o;
  }
  if (m.dword) {
    std::uint32_t v = 0;
    o.holds = data->type == 4 && data->bytes.size() == 4;
    if (o.holds) {
      std::memcpy(&v, data->bytes.data(), 4);
      o.holds = v == *m.dword;
    }
  } else if (m.text) {
    std::string s(data->bytes.begin(), data->bytes.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    o.holds = (data->type == 1 || data->type == 2) && s == *m.text;
  } else if (m.bytes) {
    o.holds = data->type == 3 && std::string(data->bytes.begin(), data->bytes.end()) == *m.bytes;
  }
  o.detail = "it holds " + ShowData(*data);
  return o;
}

}  // namespace

bool ValuesEqual(const std::string& expected, const std::string& actual) {
  std::string a = Unquote(expected), b = Unquote(actual);
  if (a == b) return true;
  auto x = ParseInteger(a), y = ParseInteger(b);
  if (x && y) {
    // 32-bit results read either way: 0x80045202 and -2147200510 are the same word.
    return *x == *y || (static_cast<std::uint32_t>(*x) == static_cast<std::uint32_t>(*y) && *x >= INT32_MIN &&
                        *y >= INT32_MIN && *x <= 0xFFFFFFFFll && *y <= 0xFFFFFFFFll);
  }
  return false;
}

std::vector<Outcome> CheckExpectations(const std::vector<Expectation>& expectations,
                                       const std::vector<Happening>& happenings, const RegistryView& registry) {
  std::vector<Outcome> out;
  for (const auto& e : expectations) {
    if (const auto* m = std::get_if<RegistryMatch>(&e.body)) {
      out.push_back(CheckRegistry(e, *m, registry));
    } else if (const auto* o = std::get_if<InOrder>(&e.body)) {
      out.push_back(CheckInOrder(e, *o, happenings));
    } else {
      out.push_back(CheckOne(e, happenings));
    }
  }
  return out;
}

}  // namespace zsim
