/*
 * Builds the page in steps that must come in this order: Open writes the head and leaves a data
 * block open, Add appends one JSON row to that block per happening, and Finish closes it, adds a
 * second block with the run's facts and then the script that draws both. Lanes, kind counts and
 * the mark total gather in members while rows go out, because they are complete only at the end. A
 * null m_file means there is nothing to write to, before Open and after Finish alike. A failed
 * write is remembered in m_ok until Finish returns it.
 */
#include "HtmlReport.h"

#include <nlohmann/json.hpp>

#include "TimelineFormat.h"

namespace zsim {

namespace {

// JSON that may stand inside a <script> element: no "<" at all, so no "</script>".
std::string ScriptJson(const nlohmann::ordered_json& j) {
  // An indent of -1 keeps the value on one line, which the page relies on when it splits the marks
  // block at line ends. The replace handler turns bytes that are not valid UTF-8 into U+FFFD,
  // where the default handler would throw in the middle of a run.
  std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // In JSON this character can stand only inside a string, so the escape keeps the text valid
    // and JSON.parse gives the same character back.
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

// The longest result, 0xFFFFFFFF, takes 10 characters and a terminator, so the buffer is large
// enough. There is no padding: 10 gives 0xA.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// The text ends just after the opening tag of the marks block, so what Add writes next lands
// inside it. A browser does not run a text/plain script, and the page can read its content as
// text. kScript uses the ids and class names from here, so renaming one means changing both
// strings.
constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>zorosvc-sim run</title>
<style>
body { font: 13px/1.4 system-ui, sans-serif; margin: 0; color: #1d2330; background: #f6f7f9; }
header { padding: 12px 18px; background: #1d2330; color: #fff; }
header h1 { font-size: 18px; margin: 0 0 4px; }
header .outcome { font-weight: bold; padding: 1px 8px; border-radius: 3px; }
header .pass { background: #2e8b57; } header .fail { background: #c0392b; }
header .counts { color: #c9d1e0; margin-top: 4px; }
#toolbar { padding: 6px 18px; display: flex; flex-wrap: wrap; gap: 10px; align-items: center; background: #e8ebf0; }
#toolbar button { font: inherit; padding: 2px 10px; }
.swatch { display: inline-block; width: 10px; height: 10px; margin-right: 3px; vertical-align: middle; }
#view { position: relative; margin: 0 18px; background: #fff; border: 1px solid #c9ced8; cursor: grab; }
#view.dragging { cursor: grabbing; }
canvas { display: block; }
#tip { position: absolute; display: none; pointer-events: none; background: #1d2330; color: #fff; padding: 4px 8px;
       border-radius: 3px; max-width: 640px; white-space: pre-wrap; font: 12px/1.35 ui-monospace, monospace; z-index: 2; }
#detail { margin: 8px 18px; padding: 6px 10px; background: #fff; border: 1px solid #c9ced8; min-height: 18px;
          white-space: pre-wrap; font: 12px/1.35 ui-monospace, monospace; }
#expectations { margin: 8px 18px 24px; }
#expectations li { margin: 2px 0; }
.ok { color: #2e8b57; font-weight: bold; } .FAIL { color: #c0392b; font-weight: bold; }
.where { color: #69707d; }
</style>
</head>
<body>
<header id="summary"><h1>zorosvc-sim run</h1></header>
<div id="toolbar"><span><button id="all">whole run</button> <button id="zin">+</button> <button id="zout">&minus;</button></span>
<span id="span"></span><span id="legend"></span></div>
<div id="view"><canvas id="lanes"></canvas><div id="tip"></div></div>
<div id="detail">Point at a mark for its details; click to keep them here. Wheel: zoom, drag: pan.</div>
<section id="expectations"></section>
<script type="text/plain" id="marks">
)HTML";

// The page's own code: it reads the marks and the run's facts from the two data blocks.
constexpr const char* kScript = R"JS(<script>
(function () {
  'use strict';
  var errors = 0;
  window.addEventListener('error', function () { errors++; document.body.setAttribute('data-errors', errors); });
  var meta = JSON.parse(document.getElementById('meta').textContent);
  var lines = document.getElementById('marks').textContent.split('\n');
  var marks = [];
  for (var i = 0; i < lines.length; i++) {
    if (lines[i].length > 1) marks.push(JSON.parse(lines[i]));
  }
  var lanes = meta.lanes;
  var byLane = lanes.map(function () { return []; });
  var end = meta.duration || 1;
  marks.forEach(function (m) { if (byLane[m[1]]) byLane[m[1]].push(m); if (m[0] > end) end = m[0]; });
  var colours = {
    'call': '#3572c6', 'export': '#111111', 'control': '#6d3fc0', 'event': '#e08a00', 'message': '#16a2a2',
    'registry': '#8a5a2b', 'trace53': '#8fb3de', 'trace54': '#e3b71c', 'trace55': '#d0342c', 'trace-event': '#c2185b',
    'stdout': '#2e8b57', 'debug': '#7a8b2e', 'object': '#9c6ade', 'world': '#5d6d7e', 'other': '#aab2bd'
  };
  function colour(k) { return colours[k] || colours.other; }

  function secs(ms) { return (ms / 1000).toFixed(3) + 's'; }
  function el(tag, text, cls) { var e = document.createElement(tag); if (text !== undefined) e.textContent = text; if (cls) e.className = cls; return e; }

  // Summary.
  var summary = document.getElementById('summary');
  summary.innerHTML = '';
  var failed = meta.expectations.filter(function (x) { return !x.holds; }).length;
  document.title = 'zorosvc-sim: ' + meta.name;
  summary.appendChild(el('h1', meta.name));
  var line = el('div');
  line.appendChild(el('span', failed === 0 ? 'all expectations hold' : failed + ' of ' + meta.expectations.length + ' expectations failed',
                      'outcome ' + (failed === 0 ? 'pass' : 'fail')));
  line.appendChild(document.createTextNode('  ' + meta.file + ', ' + secs(meta.duration) + ' of virtual time'));
  summary.appendChild(line);
  if (meta.description) summary.appendChild(el('div', meta.description, 'counts'));
  var counts = Object.keys(meta.kinds).sort().map(function (k) { return k + ' ' + meta.kinds[k]; }).join(', ');
  summary.appendChild(el('div', marks.length + ' happenings on ' + lanes.length + ' threads: ' + counts, 'counts'));

  // Legend.
  var legend = document.getElementById('legend');
  Object.keys(meta.kinds).sort().forEach(function (k) {
    var s = el('span'); var sw = el('span', '', 'swatch'); sw.style.background = colour(k);
    s.appendChild(sw); s.appendChild(document.createTextNode(k + '  ')); legend.appendChild(s);
  });

  // Lanes.
  var view = document.getElementById('view'), canvas = document.getElementById('lanes'), ctx = canvas.getContext('2d');
  var tip = document.getElementById('tip'), detail = document.getElementById('detail');
  var labelW = 96, axisH = 22, laneH = 20, W = 0, H = 0;
  var t0 = 0, t1 = end, selected = null, drawn = 0;
  var padR = 8;  // a mark at the very end stays inside
  function px(t) { return labelW + (t - t0) / (t1 - t0) * (W - labelW - padR); }
  function timeAt(x) { return t0 + (x - labelW) / (W - labelW - padR) * (t1 - t0); }
  function firstAtOrAfter(list, t) {
    var lo = 0, hi = list.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (list[mid][0] < t) lo = mid + 1; else hi = mid; }
    return lo;
  }
  function resize() {
    var dpr = window.devicePixelRatio || 1;
    W = Math.max(300, view.clientWidth); H = axisH + lanes.length * laneH + 4;
    canvas.width = W * dpr; canvas.height = H * dpr; canvas.style.width = W + 'px'; canvas.style.height = H + 'px';
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    draw();
  }
  function draw() {
    ctx.clearRect(0, 0, W, H);
    ctx.font = '11px system-ui, sans-serif';
    // Time axis with about ten ticks at round steps.
    var span = t1 - t0, step = Math.pow(10, Math.floor(Math.log10(Math.max(span, 1) / 10)));
    if (span / step > 50) step *= 5; else if (span / step > 20) step *= 2;
    ctx.fillStyle = '#69707d'; ctx.strokeStyle = '#e3e6eb';
    for (var t = Math.ceil(t0 / step) * step; t <= t1; t += step) {
      var x = px(t);
      ctx.beginPath(); ctx.moveTo(x, axisH - 4); ctx.lineTo(x, H); ctx.stroke();
      var label = (t / 1000).toFixed(step >= 1000 ? 0 : step >= 100 ? 1 : step >= 10 ? 2 : 3) + 's';
      if (x + 2 + ctx.measureText(label).width <= W) ctx.fillText(label, x + 2, 12);
    }
    drawn = 0;
    for (var l = 0; l < lanes.length; l++) {
      var y = axisH + l * laneH;
      if (l % 2 === 1) { ctx.fillStyle = 'rgba(0,0,0,0.03)'; ctx.fillRect(0, y, W, laneH); }
      ctx.fillStyle = '#1d2330'; ctx.fillText(lanes[l], 4, y + 14);
      var list = byLane[l], lastX = -1, lastKind = '';
      for (var i = firstAtOrAfter(list, t0); i < list.length && list[i][0] <= t1; i++) {
        var m = list[i], mx = Math.round(px(m[0]));
        drawn++;
        if (mx === lastX && m[2] === lastKind) continue;  // one pixel, one mark of a kind
        ctx.fillStyle = colour(m[2]);
        ctx.fillRect(mx, y + 3, 2, laneH - 6);
        lastX = mx; lastKind = m[2];
      }
    }
    if (selected !== null && selected >= t0 && selected <= t1) {
      ctx.strokeStyle = '#d0342c'; ctx.lineWidth = 2;
      ctx.beginPath(); ctx.moveTo(px(selected), 0); ctx.lineTo(px(selected), H); ctx.stroke(); ctx.lineWidth = 1;
    }
    document.getElementById('span').textContent = secs(t0) + ' \u2013 ' + secs(t1);
    document.body.setAttribute('data-drawn', drawn);
  }
  function show(a, b) {
    var minSpan = 1, maxSpan = end * 1.02 + 1;
    var span = Math.min(Math.max(b - a, minSpan), maxSpan);
    if (a < 0) a = 0;
    if (a + span > maxSpan) a = Math.max(0, maxSpan - span);
    t0 = a; t1 = a + span; draw();
  }
  function zoom(factor, around) {
    var c = around === undefined ? (t0 + t1) / 2 : around;
    show(c - (c - t0) * factor, c + (t1 - c) * factor);
  }
  // The marks under the pointer: those of the lane within 3 pixels of it.
  function marksAt(x, y) {
    var l = Math.floor((y - axisH) / laneH);
    if (l < 0 || l >= lanes.length || x < labelW) return [];
    var list = byLane[l], i = firstAtOrAfter(list, timeAt(x - 3)), out = [];
    for (; i < list.length && px(list[i][0]) <= x + 3; i++) out.push(list[i]);
    return out;
  }
  function describe(found) {
    var text = found.slice(0, 12).map(function (m) { return secs(m[0]) + '  ' + lanes[m[1]] + '  [' + m[2] + '] ' + m[3]; }).join('\n');
    if (found.length > 12) text += '\n... and ' + (found.length - 12) + ' more here: zoom in';
    return text;
  }
  var drag = null;
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    var r = canvas.getBoundingClientRect();
    zoom(e.deltaY < 0 ? 0.8 : 1.25, Math.max(t0, timeAt(e.clientX - r.left)));
  }, { passive: false });
  canvas.addEventListener('mousedown', function (e) { drag = { x: e.clientX, a: t0, b: t1, moved: false }; view.classList.add('dragging'); });
  window.addEventListener('mouseup', function (e) {
    if (drag && !drag.moved) {
      var r = canvas.getBoundingClientRect(), found = marksAt(e.clientX - r.left, e.clientY - r.top);
      if (found.length) { detail.textContent = describe(found); selected = found[0][0]; draw(); }
    }
    drag = null; view.classList.remove('dragging');
  });
  canvas.addEventListener('mousemove', function (e) {
    var r = canvas.getBoundingClientRect(), x = e.clientX - r.left, y = e.clientY - r.top;
    if (drag) {
      var dt = (e.clientX - drag.x) / (W - labelW) * (drag.b - drag.a);
      if (Math.abs(e.clientX - drag.x) > 2) drag.moved = true;
      show(drag.a - dt, drag.b - dt);
      return;
    }
    var found = marksAt(x, y);
    if (!found.length) { tip.style.display = 'none'; return; }
    tip.textContent = describe(found);
    tip.style.display = 'block';
    tip.style.left = Math.min(x + 12, W - 300) + 'px'; tip.style.top = (y + 14) + 'px';
  });
  canvas.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
  document.getElementById('all').onclick = function () { show(0, end); };
  document.getElementById('zin').onclick = function () { zoom(0.5); };
  document.getElementById('zout').onclick = function () { zoom(2); };
  window.addEventListener('resize', resize);

  // Expectations, each with a link to the moment that decided it.
  var section = document.getElementById('expectations');
  section.appendChild(el('h2', 'Expectations (' + (meta.expectations.length - failed) + ' of ' + meta.expectations.length + ' hold)'));
  var ul = el('ul');
  meta.expectations.forEach(function (x) {
    var li = el('li');
    li.appendChild(el('span', x.holds ? 'ok' : 'FAIL', x.holds ? 'ok' : 'FAIL'));
    li.appendChild(document.createTextNode('  ' + x.what + ' '));
    li.appendChild(el('span', '(' + x.where + ')', 'where'));
    if (x.detail) li.appendChild(document.createTextNode(': ' + x.detail));
    if (x.at !== null && x.at !== undefined) {
      var a = el('a', ' at ' + secs(x.at)); a.href = '#view';
      a.onclick = function (e) {
        e.preventDefault(); selected = x.at;
        var span = Math.max(200, Math.min(4000, end / 20));
        show(x.at - span / 2, x.at + span / 2);
        view.scrollIntoView();
      };
      li.appendChild(a);
    }
    ul.appendChild(li);
  });
  section.appendChild(ul);

  resize();
  document.body.setAttribute('data-marks', marks.length);
  document.body.setAttribute('data-lanes', lanes.length);
  document.body.setAttribute('data-errors', errors);
  document.body.setAttribute('data-ready', '1');
})();
</script>
</body>
</html>
)JS";

}  // namespace

// Covers a run that ends without Finish: the handle is released, but the page then has neither its
// facts nor its script and draws no marks.
HtmlReport::~HtmlReport() {
  if (m_file != nullptr) std::fclose(m_file);
}

// Replaces an existing file at path. When the head cannot be written the result is false but the
// file stays open for the destructor to close. Output is buffered, so a true result does not yet
// prove that the head reached the disk; the result of Finish covers that.
bool HtmlReport::Open(const std::string& path) {
  m_file = std::fopen(path.c_str(), "wb");
  if (m_file == nullptr) return false;
  m_ok = std::fputs(kHead, m_file) >= 0;
  return m_ok;
}

// The names returned are also the keys of the colour table in kScript, and a name missing there is
// drawn in the colour of "other". The switch settles the typed kinds; Kind::Other leaves it and is
// sorted by its tag.
std::string HtmlReport::KindOf(const Happening& h) {
  using K = Happening::Kind;
  switch (h.kind) {
    // Level 54 gives "trace54", while a level outside 53 to 55, such as 52 or 60, falls back to
    // "trace53".
    case K::Trace: return h.level >= 53 && h.level <= 55 ? "trace" + std::to_string(h.level) : "trace53";
    case K::TraceEvent: return "trace-event";
    case K::Call: return "call";
    case K::Export: return "export";
    case K::Event: return "event";
    case K::Stdout: return "stdout";
    case K::Debug: return "debug";
    case K::RegistryWrite: return "registry";
    case K::Object: return "object";
    case K::Other: break;
  }
  // These tags pass through as kinds of their own, so a registry entry that is not a write still
  // shares the colour of the writes.
  if (h.tag == "export" || h.tag == "control" || h.tag == "message" || h.tag == "registry") return h.tag;
  if (h.tag == "world" || h.tag == "vendor-event" || h.tag == "suite" || h.tag == "note") return "world";
  return "other";
}

// Depends on how RunRecorder::OnEntry fills the fields, because their meaning changes with the
// kind: text is the verb of an Event but the type of an Object, and function is the name in both.
// A change to one of the two methods needs the same change in the other.
std::string HtmlReport::TextOf(const Happening& h) {
  using K = Happening::Kind;
  switch (h.kind) {
    case K::Trace: {
      std::string s = "trace " + std::to_string(h.level) + ": " + h.text;
      if (!h.unit.empty()) s += "  (" + h.unit + ":" + std::to_string(h.line) + ")";
      return s;
    }
    case K::TraceEvent: return "trace event " + Hex(h.eventId) + ": " + h.text;
    case K::Call: {
      std::string s = h.library + "!" + h.function + "(";
      for (std::size_t i = 0; i < h.args.size(); ++i) s += (i ? ", " : "") + h.args[i].first + "=" + h.args[i].second;
      return s + ") = " + h.result;
    }
    case K::Export: {
      std::string s = h.function + " returned " + h.result;
      // An absent status is left out, which keeps it apart from a status of zero, shown as 0x0.
      if (h.status) s += ", status " + Hex(*h.status);
      return s;
    }
    case K::Event: return h.text + " " + h.function;
    // OnEntry cut "set " from the front of the text, so it is put back here.
    case K::RegistryWrite: return "set " + h.text;
    case K::Object: return "create " + h.text + " " + h.function + (h.detail.empty() ? "" : " access " + h.detail);
    case K::Stdout:
    case K::Debug:
    case K::Other: break;
  }
  // Stdout and Debug share this form with Other: the tag goes in front, as in "stdout: ready", and
  // an empty tag leaves the bare text.
  return (h.tag.empty() ? std::string() : h.tag + ": ") + h.text;
}

// Happenings of one thread must arrive in order of time: the page finds the visible part of a lane
// by binary search over its rows in file order, so a row out of order could be left undrawn.
void HtmlReport::Add(const Happening& h) {
  if (m_file == nullptr) return;
  auto lane = m_lanes.find(h.thread);
  if (lane == m_lanes.end()) {
    // A lane's number is its index in m_laneNames, so the size is read before the name is pushed.
    // The first thread gets 0, the second 1, and both containers must grow together.
    lane = m_lanes.emplace(h.thread, m_laneNames.size()).first;
    m_laneNames.push_back(h.thread);
  }
  const std::string kind = KindOf(h);
  ++m_kindCounts[kind];
  ++m_marks;
  // The script reads a row by position: time, lane, kind, text. The row [1500,0,"call","lib!fn() =
  // 0"] is drawn in the first lane and shown with the time 1.500s.
  nlohmann::ordered_json row = nlohmann::ordered_json::array({h.t, lane->second, kind, TextOf(h)});
  const std::string line = ScriptJson(row) + "\n";
  // The write stands left of && so that it still happens after an earlier failure, while m_ok
  // stays false once it is false.
  m_ok = std::fputs(line.c_str(), m_file) >= 0 && m_ok;
}

// Works once per Open: it closes the file, so a second call returns false.
bool HtmlReport::Finish(const Scenario& scenario, Ms duration, const std::vector<Outcome>& outcomes) {
  if (m_file == nullptr) return false;
  nlohmann::ordered_json meta;
  meta["name"] = scenario.name;
  meta["file"] = scenario.file;
  meta["description"] = scenario.description;
  meta["duration"] = duration;
  // The position in this array is the lane number that the rows already carry, so the names must
  // keep their order.
  meta["lanes"] = m_laneNames;
  meta["kinds"] = m_kindCounts;
  meta["marks"] = m_marks;
  // Made an array up front: with no outcomes it is written as [], while a default json value would
  // be null and the page's calls to filter and forEach on it would fail.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Outcome& o : outcomes) {
    nlohmann::ordered_json x;
    x["holds"] = o.holds;
    x["what"] = o.expectation != nullptr ? o.expectation->Describe() : std::string();
    x["where"] = o.expectation != nullptr ? o.expectation->loc.Text() : std::string();
    x["detail"] = o.detail;
    // The null lets the page tell an outcome without a moment from one decided at 0, and only the
    // latter gets a link.
    if (o.at) x["at"] = *o.at;
    else x["at"] = nullptr;
    list.push_back(x);
  }
  meta["expectations"] = list;
  // The closing tag at the front ends the marks block that kHead opened. Without it the facts
  // would be read as one more mark.
  std::string tail = "</script>\n<script type=\"application/json\" id=\"meta\">" + ScriptJson(meta) + "</script>\n";
  m_ok = std::fputs(tail.c_str(), m_file) >= 0 && m_ok;
  // The script comes after both data blocks because it looks them up as soon as it runs. It sorts
  // the rows into lanes and lets the time axis run past the duration when a mark lies later.
  // Pointer positions are turned back into lanes by height: with a 22 pixel axis and 20 pixel
  // lanes, y = 50 gives floor(28 / 20) = 1, the second lane.
  m_ok = std::fputs(kScript, m_file) >= 0 && m_ok;
  // Buffered output is flushed here, so a full disk may show up only in the result of fclose.
  m_ok = std::fclose(m_file) == 0 && m_ok;
  // fclose gives up the stream even when it fails, so the pointer is cleared either way; otherwise
  // the destructor would close it a second time.
  m_file = nullptr;
  return m_ok;
}

}  // namespace zsim
