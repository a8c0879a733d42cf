/*
 * Writes a run as one HTML page with its data inside, while the happenings arrive. Open writes the
 * head and leaves a data block open, Add appends one JSON line per happening, and Finish closes
 * that block, adds a second one with names, counts and outcomes, and ends with the script that
 * reads both and draws. The calls must come in that order. A mark is known by its line's place in
 * the block, from 0, and flows and outcomes point at marks by that number. A failed write is kept
 * in m_ok and comes back from Finish.
 */
#include "HtmlReport.h"

#include <nlohmann/json.hpp>

#include "TimelineFormat.h"

namespace zsim {

namespace {

// JSON that may stand inside a <script> element: no "<" at all, so no "</script>".
std::string ScriptJson(const nlohmann::ordered_json& j) {
  // Indent -1 puts everything on one line, which the marks block needs because the page splits it
  // at newlines; a newline inside a string comes out escaped. With the replace handler, bytes that
  // are not valid UTF-8 become U+FFFD, where the default handler would throw and end the report.
  std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  // A lower bound only: each "<" grows from one character to six.
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

// Unpadded, so 255 gives 0xFF and 0 gives 0x0. The longest result is 0x and eight digits, 11 bytes
// with the terminator, which fits the buffer.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Ends inside an open script element of type text/plain, which a browser keeps as text and does
// not run. Until Finish closes it, nothing but mark lines may be written. The line break after the
// tag leaves an empty first line, which the page skips. The script below finds the elements by
// their ids, so an id has to change in both literals together.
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
#expectations li.failed { background: #fdecea; }
.ok { color: #2e8b57; font-weight: bold; } .FAIL { color: #c0392b; font-weight: bold; }
.where { color: #69707d; }
</style>
</head>
<body>
<header id="summary"><h1>zorosvc-sim run</h1></header>
<section id="expectations"></section>
<div id="toolbar"><span><button id="all">whole run</button> <button id="zin">+</button> <button id="zout">&minus;</button></span>
<span id="span"></span><span id="legend"></span></div>
<div id="view"><canvas id="lanes"></canvas><div id="tip"></div></div>
<div id="detail">Every happening has its own place, in the order they happened; the axis shows virtual time where it moves
(a short gap stands for any wait). Arrows: a message posted, an event set, to the thread that takes it. Red: a failing
expectation's happening. Point at a mark for its details; click to keep them here. Wheel: zoom, drag: pan.</div>
<script type="text/plain" id="marks">
)HTML";

// The page's own code: it reads the marks and the run's facts from the two data blocks.
// A mark: [time, lane, kind, text] or [time, lane, kind, text, [the marks whose flows end here]].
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
  var n = marks.length;

  // Places: one per happening, in order; a short gap where virtual time moves on.
  var GAP = 3;
  var pos = new Float64Array(n), instants = [], p = 0;
  for (i = 0; i < n; i++) {
    if (i === 0 || marks[i][0] !== marks[i - 1][0]) {
      if (i > 0) p += GAP;
      instants.push({ t: marks[i][0], at: p, first: i });
    }
    pos[i] = p; p += 1;
  }
  var total = Math.max(p, 1);
  var byLane = lanes.map(function () { return []; });
  for (i = 0; i < n; i++) if (byLane[marks[i][1]]) byLane[marks[i][1]].push(i);
  var flows = [];
  for (i = 0; i < n; i++) {
    var from = marks[i][4];
    if (from) from.forEach(function (f) { if (f < n) flows.push([f, i]); });
  }
  // Failing expectations, on the lanes at the happening that broke them.
  var failedAt = {};
  meta.expectations.forEach(function (x) {
    if (!x.holds && x.happening !== null && x.happening !== undefined && x.happening < n) {
      (failedAt[x.happening] = failedAt[x.happening] || []).push(x);
    }
  });
  var failMarks = Object.keys(failedAt).length;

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
  summary.appendChild(el('div', n + ' happenings on ' + lanes.length + ' threads at ' + instants.length + ' moments: ' + counts, 'counts'));

  // Legend.
  var legend = document.getElementById('legend');
  Object.keys(meta.kinds).sort().forEach(function (k) {
    var s = el('span'); var sw = el('span', '', 'swatch'); sw.style.background = colour(k);
    s.appendChild(sw); s.appendChild(document.createTextNode(k + '  ')); legend.appendChild(s);
  });

  // Lanes.
  var view = document.getElementById('view'), canvas = document.getElementById('lanes'), ctx = canvas.getContext('2d');
  var tip = document.getElementById('tip'), detail = document.getElementById('detail');
  var labelW = 96, axisH = 22, laneH = 22, W = 0, H = 0;
  var s0 = -1, s1 = total, selected = null, drawn = 0, flowsDrawn = 0;
  var padR = 8;
  function px(s) { return labelW + (s - s0) / (s1 - s0) * (W - labelW - padR); }
  function placeAt(x) { return s0 + (x - labelW) / (W - labelW - padR) * (s1 - s0); }
  function laneY(l) { return axisH + l * laneH; }
  function firstAtOrAfter(list, s) {
    var lo = 0, hi = list.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (pos[list[mid]] < s) lo = mid + 1; else hi = mid; }
    return lo;
  }
  function firstInstantAtOrAfter(s) {
    var lo = 0, hi = instants.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (instants[mid].at < s) lo = mid + 1; else hi = mid; }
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
    var slotW = (W - labelW - padR) / (s1 - s0), markW = Math.max(1.5, Math.min(slotW * 0.8, 14));
    // The axis: each moment where it starts, labelled where there is room; a dashed line
    // where virtual time moved on (the gap is short whatever the wait was).
    ctx.fillStyle = '#69707d';
    var lastLabelEnd = -1, lastLine = -10;
    for (var k = Math.max(0, firstInstantAtOrAfter(s0) - 1); k < instants.length && instants[k].at <= s1; k++) {
      var x = px(instants[k].at) - (k > 0 ? GAP / 2 * slotW : 0);
      if (x < labelW) continue;
      if (x - lastLine >= 6) {  // moments closer than that on the screen share one line
        ctx.strokeStyle = '#e3e6eb'; ctx.setLineDash(k > 0 ? [3, 3] : []);
        ctx.beginPath(); ctx.moveTo(x, axisH - 4); ctx.lineTo(x, H); ctx.stroke();
        lastLine = x;
      }
      var label = secs(instants[k].t);
      if (x + 2 > lastLabelEnd && x + 2 + ctx.measureText(label).width <= W) {
        ctx.fillText(label, x + 2, 12); lastLabelEnd = x + 8 + ctx.measureText(label).width;
      }
    }
    ctx.setLineDash([]);
    drawn = 0;
    for (var l = 0; l < lanes.length; l++) {
      var y = laneY(l);
      if (l % 2 === 1) { ctx.fillStyle = 'rgba(0,0,0,0.03)'; ctx.fillRect(0, y, W, laneH); }
      ctx.fillStyle = '#1d2330'; ctx.fillText(lanes[l], 4, y + 15);
      var list = byLane[l], lastX = -1, lastKind = '';
      for (var j = firstAtOrAfter(list, s0); j < list.length && pos[list[j]] <= s1; j++) {
        var m = marks[list[j]], mx = Math.round(px(pos[list[j]]) - markW / 2);
        drawn++;
        if (mx === lastX && m[2] === lastKind) continue;  // one pixel, one mark of a kind
        ctx.fillStyle = colour(m[2]);
        ctx.fillRect(mx, y + 4, markW, laneH - 8);
        lastX = mx; lastKind = m[2];
      }
    }
    // Flows: from the happening that posts or sets to the first one of the thread that takes it.
    flowsDrawn = 0;
    flows.forEach(function (f) {
      var a = pos[f[0]], b = pos[f[1]];
      if (b < s0 || a > s1) return;
      var x0 = px(a), y0 = laneY(marks[f[0]][1]) + laneH / 2, x1 = px(b), y1 = laneY(marks[f[1]][1]) + laneH / 2;
      ctx.strokeStyle = marks[f[0]][2] === 'message' ? '#16a2a2' : '#e08a00'; ctx.lineWidth = 1.5;
      ctx.beginPath(); ctx.moveTo(x0, y0); ctx.bezierCurveTo(x0 + 20, y0, x1 - 20, y1, x1, y1); ctx.stroke();
      var dir = y1 > y0 ? -1 : 1;
      ctx.fillStyle = ctx.strokeStyle;
      ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x1 - 6, y1 + dir * 4); ctx.lineTo(x1 - 6, y1 - dir * 1); ctx.fill();
      ctx.lineWidth = 1; flowsDrawn++;
    });
    // Failing expectations: a red frame and a flag above the happening.
    Object.keys(failedAt).forEach(function (h) {
      h = +h;
      if (pos[h] < s0 || pos[h] > s1) return;
      var x = px(pos[h]), y = laneY(marks[h][1]);
      ctx.strokeStyle = '#c0392b'; ctx.lineWidth = 2;
      ctx.strokeRect(x - markW / 2 - 2, y + 2, markW + 4, laneH - 4);
      ctx.fillStyle = '#c0392b';
      ctx.beginPath(); ctx.moveTo(x - 5, y); ctx.lineTo(x + 5, y); ctx.lineTo(x, y + 6); ctx.fill();
      ctx.lineWidth = 1;
    });
    if (selected !== null && pos[selected] >= s0 && pos[selected] <= s1) {
      ctx.strokeStyle = '#d0342c'; ctx.lineWidth = 1;
      var sx = px(pos[selected]);
      ctx.beginPath(); ctx.moveTo(sx, 0); ctx.lineTo(sx, H); ctx.stroke();
    }
    var k0 = Math.max(0, firstInstantAtOrAfter(s0) - 1), k1 = Math.max(0, firstInstantAtOrAfter(s1 + 1) - 1);
    document.getElementById('span').textContent = instants.length ? secs(instants[k0].t) + ' \u2013 ' + secs(instants[Math.min(k1, instants.length - 1)].t) : '';
    document.body.setAttribute('data-drawn', drawn);
    document.body.setAttribute('data-flows-drawn', flowsDrawn);
  }
  function show(a, b) {
    var minSpan = 4, maxSpan = total + 2;
    var span = Math.min(Math.max(b - a, minSpan), maxSpan);
    if (a < -1) a = -1;
    if (a + span > total + 1) a = Math.max(-1, total + 1 - span);
    s0 = a; s1 = a + span; draw();
  }
  function zoom(factor, around) {
    var c = around === undefined ? (s0 + s1) / 2 : around;
    show(c - (c - s0) * factor, c + (s1 - c) * factor);
  }
  // The marks under the pointer: those of the lane within 3 pixels of it (their places
  // differ, but when zoomed out many share a pixel).
  function marksAt(x, y) {
    var l = Math.floor((y - axisH) / laneH);
    if (l < 0 || l >= lanes.length || x < labelW) return [];
    var slotW = (W - labelW - padR) / (s1 - s0), reach = Math.max(3, Math.min(slotW * 0.4, 7));
    var list = byLane[l], j = firstAtOrAfter(list, placeAt(x - reach)), out = [];
    for (; j < list.length && px(pos[list[j]]) <= x + reach; j++) out.push(list[j]);
    return out;
  }
  function describeOne(h) {
    var m = marks[h], s = secs(m[0]) + '  ' + lanes[m[1]] + '  [' + m[2] + '] ' + m[3];
    (failedAt[h] || []).forEach(function (x) { s = 'FAIL  ' + x.what + ' (' + x.where + '): ' + x.detail + '\n' + s; });
    if (m[4]) s += '\n  \u2190 from ' + m[4].map(function (f) { return lanes[marks[f][1]] + ' [' + marks[f][2] + '] ' + marks[f][3]; }).join('; ');
    return s;
  }
  function describe(found, limit) {
    var text = found.slice(0, limit).map(describeOne).join('\n');
    if (found.length > limit) text += '\n... and ' + (found.length - limit) + ' more here: zoom in, or click for all';
    return text;
  }
  var drag = null;
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    var r = canvas.getBoundingClientRect();
    zoom(e.deltaY < 0 ? 0.8 : 1.25, Math.max(s0, placeAt(e.clientX - r.left)));
  }, { passive: false });
  canvas.addEventListener('mousedown', function (e) { drag = { x: e.clientX, a: s0, b: s1, moved: false }; view.classList.add('dragging'); });
  window.addEventListener('mouseup', function (e) {
    if (drag && !drag.moved) {
      var r = canvas.getBoundingClientRect(), found = marksAt(e.clientX - r.left, e.clientY - r.top);
      if (found.length) { detail.textContent = describe(found, 2000); selected = found[0]; draw(); }
    }
    drag = null; view.classList.remove('dragging');
  });
  canvas.addEventListener('mousemove', function (e) {
    var r = canvas.getBoundingClientRect(), x = e.clientX - r.left, y = e.clientY - r.top;
    if (drag) {
      var ds = (e.clientX - drag.x) / (W - labelW) * (drag.b - drag.a);
      if (Math.abs(e.clientX - drag.x) > 2) drag.moved = true;
      show(drag.a - ds, drag.b - ds);
      return;
    }
    var found = marksAt(x, y);
    if (!found.length) { tip.style.display = 'none'; return; }
    tip.textContent = describe(found, 12);
    tip.style.display = 'block';
    tip.style.left = Math.max(0, Math.min(x + 12, W - 300)) + 'px'; tip.style.top = (y + 14) + 'px';
  });
  canvas.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
  document.getElementById('all').onclick = function () { show(-1, total); };
  document.getElementById('zin').onclick = function () { zoom(0.5); };
  document.getElementById('zout').onclick = function () { zoom(2); };
  window.addEventListener('resize', resize);
  function reveal(h) {
    selected = h;
    show(pos[h] - 30, pos[h] + 30);
    detail.textContent = describeOne(h);
    view.scrollIntoView();
  }

  // Expectations, failing ones first, each with a link to the happening that decided it.
  var section = document.getElementById('expectations');
  section.appendChild(el('h2', 'Expectations (' + (meta.expectations.length - failed) + ' of ' + meta.expectations.length + ' hold)'));
  var ul = el('ul');
  var ordered = meta.expectations.filter(function (x) { return !x.holds; }).concat(meta.expectations.filter(function (x) { return x.holds; }));
  ordered.forEach(function (x) {
    var li = el('li', undefined, x.holds ? '' : 'failed');
    li.appendChild(el('span', x.holds ? 'ok' : 'FAIL', x.holds ? 'ok' : 'FAIL'));
    li.appendChild(document.createTextNode('  ' + x.what + ' '));
    li.appendChild(el('span', '(' + x.where + ')', 'where'));
    if (x.detail) li.appendChild(document.createTextNode(': ' + x.detail));
    var h = x.happening;
    if (h !== null && h !== undefined && h < n) {
      li.appendChild(document.createTextNode('  '));
      var a = el('a', '\u2192 show it (' + secs(marks[h][0]) + ', ' + lanes[marks[h][1]] + ')'); a.href = '#view';
      a.setAttribute('data-happening', h);
      a.onclick = function (e) { e.preventDefault(); reveal(h); };
      li.appendChild(a);
    }
    ul.appendChild(li);
  });
  section.appendChild(ul);

  resize();

  // Opened with #selftest (by the report's test): point at, click, zoom into and pan over the
  // first mark, and follow the first expectation's link, as a reader would.
  if (location.hash === '#selftest') {
    var lane = byLane.findIndex(function (l) { return l.length > 0; }), passed = [];
    if (lane >= 0) {
      var first = byLane[lane][0], r = canvas.getBoundingClientRect();
      show(-1, Math.min(total, 200));
      var at = { clientX: r.left + px(pos[first]), clientY: r.top + laneY(lane) + laneH / 2, bubbles: true, cancelable: true };
      canvas.dispatchEvent(new MouseEvent('mousemove', at));
      passed.push(tip.style.display === 'block' && tip.textContent.indexOf(marks[first][3]) >= 0);
      canvas.dispatchEvent(new MouseEvent('mousedown', at));
      window.dispatchEvent(new MouseEvent('mouseup', at));
      passed.push(detail.textContent.indexOf(marks[first][3]) >= 0 && selected === first);
      var span = s1 - s0;
      canvas.dispatchEvent(new WheelEvent('wheel', Object.assign({ deltaY: -100 }, at)));
      passed.push(s1 - s0 < span);
      var from0 = s0;
      canvas.dispatchEvent(new MouseEvent('mousedown', at));
      canvas.dispatchEvent(new MouseEvent('mousemove', Object.assign({}, at, { clientX: at.clientX - 100 })));
      window.dispatchEvent(new MouseEvent('mouseup', at));
      passed.push(s0 > from0);
    }
    var link = section.querySelector('a');
    if (link) {
      var target = +link.getAttribute('data-happening');
      link.click();
      passed.push(selected === target && s0 <= pos[target] && pos[target] <= s1 && detail.textContent.indexOf(marks[target][3]) >= 0);
    }
    show(-1, total);
    document.body.setAttribute('data-selftest', passed.map(function (q) { return q ? 'ok' : 'FAIL'; }).join(' '));
  }
  // For the report's test: what the page holds and draws.
  var firstItem = ul.querySelector('li span');
  document.body.setAttribute('data-marks', n);
  document.body.setAttribute('data-lanes', lanes.length);
  document.body.setAttribute('data-flows', flows.length);
  document.body.setAttribute('data-failed', failed);
  document.body.setAttribute('data-fail-marks', failMarks);
  document.body.setAttribute('data-first-outcome', firstItem ? firstItem.textContent : '');
  var distinct = {};
  for (i = 0; i < n; i++) distinct[pos[i]] = 1;
  document.body.setAttribute('data-places', Object.keys(distinct).length);
  document.body.setAttribute('data-errors', errors);
  document.body.setAttribute('data-ready', '1');
})();
</script>
</body>
</html>
)JS";

}  // namespace

// Closes the file of a report that never reached Finish. Such a page has its head and marks but
// neither the second data block nor the script, so it draws nothing. After Finish the handle is
// null and there is nothing left to close.
HtmlReport::~HtmlReport() {
  if (m_file != nullptr) std::fclose(m_file);
}

// Meant for one call per report: it does not close an earlier handle, nor reset the lanes, counts
// and ordinals. False means that the file could not be opened or that the head could not be
// written; in the second case the handle stays set, and Finish or the destructor closes it.
bool HtmlReport::Open(const std::string& path) {
  // An existing file is overwritten. Binary mode keeps "\n" as one byte on Windows too.
  m_file = std::fopen(path.c_str(), "wb");
  if (m_file == nullptr) return false;
  // The start of the running result: each later write is combined with it, so one failure stays on
  // record. Output is buffered, so success here does not yet mean that the head is on the disk.
  m_ok = std::fputs(kHead, m_file) >= 0;
  return m_ok;
}

// The word chosen here is the key for the mark's colour, the legend and the counts in the summary.
// A new word also needs an entry in the script's colours table, or its marks take the colour of
// "other".
std::string HtmlReport::KindOf(const Happening& h) {
  using K = Happening::Kind;
  switch (h.kind) {
    case K::Trace:
      // Levels 53 to 55 have a kind each, and every other level is put with trace53: 54 gives
      // trace54, 60 gives trace53. The real level is not lost, since TextOf writes it into the
      // text.
      return h.level >= 53 && h.level <= 55 ? "trace" + std::to_string(h.level) : "trace53";
    case K::TraceEvent:
      return "trace-event";
    case K::Call:
      return "call";
    case K::Export:
      return "export";
    case K::Event:
      return "event";
    case K::Stdout:
      return "stdout";
    case K::Debug:
      return "debug";
    case K::RegistryWrite:
      return "registry";
    case K::Object:
      return "object";
    // Told apart by the tag, after the switch. A kind added to the enum without a case here would
    // end up there as well.
    case K::Other:
      break;
  }
  // These tags are kind words already. A happening tagged "registry" therefore shares its colour
  // and count with the RegistryWrite ones, and one tagged "export" with the Export ones.
  if (h.tag == "export" || h.tag == "control" || h.tag == "message" || h.tag == "registry") return h.tag;
  // Four sources drawn as one kind; the text still begins with the tag itself, so they can be told
  // apart in the details.
  if (h.tag == "world" || h.tag == "vendor-event" || h.tag == "suite" || h.tag == "note") return "world";
  // Also where an empty tag ends up.
  return "other";
}

// The text shown when pointing at a mark or clicking it. It is plain text: ScriptJson does the
// escaping for the data block, and the page sets it as textContent, so markup in a trace or an
// argument is shown and not interpreted. Escaping it here as well would show up on the page.
std::string HtmlReport::TextOf(const Happening& h) {
  using K = Happening::Kind;
  switch (h.kind) {
    case K::Trace: {
      std::string s = "trace " + std::to_string(h.level) + ": " + h.text;
      if (!h.unit.empty()) s += "  (" + h.unit + ":" + std::to_string(h.line) + ")";
      return s;
    }
    case K::TraceEvent:
      return "trace event " + Hex(h.eventId) + ": " + h.text;
    case K::Call: {
      std::string s = h.library + "!" + h.function + "(";
      // The separator goes before each argument but the first. Arguments a=1 and b=2 of f in lib
      // with result 0 give "lib!f(a=1, b=2) = 0", and no arguments give "lib!f() = 0".
      for (std::size_t i = 0; i < h.args.size(); ++i) s += (i ? ", " : "") + h.args[i].first + "=" + h.args[i].second;
      return s + ") = " + h.result;
    }
    case K::Export: {
      std::string s = h.function + " returned " + h.result;
      // Tests whether there is a status, not its value, so a status of 0 is still written, as 0x0.
      if (h.status) s += ", status " + Hex(*h.status);
      return s;
    }
    case K::Event:
      // For an event, text is what was done to it and function is its name, the same fields
      // FlowTracker goes by: "set" and "Ready" give "set Ready".
      return h.text + " " + h.function;
    case K::RegistryWrite:
      return "set " + h.text;
    case K::Object:
      // Here text is the type of the object and function its name; the access part is left out
      // when detail is empty.
      return "create " + h.text + " " + h.function + (h.detail.empty() ? "" : " access " + h.detail);
    case K::Stdout:
    case K::Debug:
    case K::Other:
      break;
  }
  // Output, debug text and tagged happenings share this form. Tag "message" with text "post 0x403
  // (0x100, 0x0) to 1004" gives "message: post 0x403 (0x100, 0x0) to 1004"; without a tag the text
  // stands alone.
  return (h.tag.empty() ? std::string() : h.tag + ": ") + h.text;
}

// Adds one mark, and must see the happenings in the order they happened. With no file open, before
// Open or after Finish, it returns before it touches the lanes, the counts or the flow tracker, so
// their numbers stay in step with the lines written.
void HtmlReport::Add(const Happening& h) {
  if (m_file == nullptr) return;
  // A thread gets its lane when it is first seen: threads main, worker, main go to lanes 0, 1, 0.
  // The lanes on the page are therefore ordered by first appearance and not by name.
  auto lane = m_lanes.find(h.thread);
  if (lane == m_lanes.end()) {
    // The size before the push is the index the name is about to get. Pushing first would number
    // each lane one too high, and the marks would point past their names.
    lane = m_lanes.emplace(h.thread, m_laneNames.size()).first;
    m_laneNames.push_back(h.thread);
  }
  const std::string kind = KindOf(h);
  ++m_kindCounts[kind];
  ++m_marks;
  // The page reads the row by position, so the order is fixed. It takes one place per mark and
  // adds a gap of 3 when the time differs from the mark before: times 0, 0, 1000 land at places 0,
  // 1 and 5, however long the wait was.
  nlohmann::ordered_json row = nlohmann::ordered_json::array({h.t, lane->second, kind, TextOf(h)});
  // Has to run once for every mark, even when nothing comes back, because the tracker numbers
  // happenings by counting these calls. Leaving one out would shift every later arrow. If mark 4
  // posts to a thread whose next happening is mark 7, row 7 gets [4] and the page draws an arrow
  // from 4 to 7.
  const std::vector<std::size_t> from = m_flows.See(h);
  // The fifth element is there only when a flow ends at this mark; the page tests for it before
  // use.
  if (!from.empty()) row.push_back(from);
  // The newline ends the record. The JSON has no raw newline of its own, so one line is one mark.
  const std::string line = ScriptJson(row) + "\n";
  // The write stands before the && so that it is tried even after an earlier failure, while m_ok,
  // once false, stays false. Add returns nothing, so the caller hears of a failure from Finish.
  m_ok = std::fputs(line.c_str(), m_file) >= 0 && m_ok;
}

// Completes and closes the page. It returns true only if the writes since Open and the close all
// succeeded, and false when no file is open, so a second call gives false. The expectations that
// the outcomes point to must still exist during the call; afterwards the report no longer needs
// them.
bool HtmlReport::Finish(const Scenario& scenario, Ms duration, const std::vector<Outcome>& outcomes) {
  if (m_file == nullptr) return false;
  nlohmann::ordered_json meta;
  meta["name"] = scenario.name;
  meta["file"] = scenario.file;
  meta["description"] = scenario.description;
  meta["duration"] = duration;
  // Written at the end because the list is complete only now. A name's index is the lane number
  // used in the marks, so the list must not be sorted.
  meta["lanes"] = m_laneNames;
  meta["kinds"] = m_kindCounts;
  meta["marks"] = m_marks;
  // Made an array explicitly: a default JSON value is null, and for a run without outcomes the
  // page would then call filter on null and stop before it draws anything.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Kept in the order given; the page itself moves the failing ones to the top.
  for (const Outcome& o : outcomes) {
    nlohmann::ordered_json x;
    x["holds"] = o.holds;
    // An outcome may come without an expectation. It then gets empty texts, and still counts as
    // held or failed.
    x["what"] = o.expectation != nullptr ? o.expectation->Describe() : std::string();
    x["where"] = o.expectation != nullptr ? o.expectation->loc.Text() : std::string();
    x["detail"] = o.detail;
    if (o.at)
      x["at"] = *o.at;
    else
      x["at"] = nullptr;
    // The number of the mark that decided the outcome, so it has to count happenings as Add does,
    // from 0. The page uses it for the link and, when the expectation failed, for the red frame.
    // With null, or a number past the last mark, the outcome is listed without either.
    if (o.happening)
      x["happening"] = *o.happening;
    else
      x["happening"] = nullptr;
    list.push_back(x);
  }
  meta["expectations"] = list;
  // The first tag closes the block that the head left open. Both data blocks have to stand before
  // the script, which runs as soon as the browser reaches it and looks them up at once by id. The
  // closing tags written here are the only ones in the data, since ScriptJson leaves no "<" in the
  // JSON.
  std::string tail = "</script>\n<script type=\"application/json\" id=\"meta\">" + ScriptJson(meta) + "</script>\n";
  m_ok = std::fputs(tail.c_str(), m_file) >= 0 && m_ok;
  // Fixed text with no data of the run in it, ending with the page's closing tags. Its searches
  // for visible marks are binary, and rely on the places rising with the mark's number within each
  // lane.
  m_ok = std::fputs(kScript, m_file) >= 0 && m_ok;
  // Buffered output may reach the disk only now, so a full disk can first show here, and the
  // result counts like that of a write. The close stands before the && so that the file is closed
  // even when a write failed.
  m_ok = std::fclose(m_file) == 0 && m_ok;
  // The handle is no longer valid, whether or not the close succeeded. Null keeps the destructor
  // from closing it again and turns later calls to Add and Finish away.
  m_file = nullptr;
  return m_ok;
}

}  // namespace zsim
