// The catalogue page: search the entries, open one (its records, bands and
// files), overlay several in one figure, read the values under the pointer,
// and match a spectrum file. Every value comes from the server's API, which
// gives the bytes of `litvis list` and `litvis export`.
'use strict';

const SVG = 'http://www.w3.org/2000/svg';
const FIGURE = { width: 800, height: 420, left: 60, right: 20, top: 20, bottom: 45 };
const COLOURS = ['#1f4e9c', '#c0392b', '#27864a', '#8e44ad', '#d68910', '#117a8b', '#6c3483', '#7b7d7d'];
const FILES = [
  ['json', 'JSON'], ['spectrum.csv', 'spectrum CSV'], ['bands.csv', 'bands CSV'],
  ['figure.svg', 'figure SVG'], ['figure.pdf', 'figure PDF'], ['figure.png', 'screen PNG'],
];

const state = {
  catalog: [],
  equipment: new Map(),
  shown: new Set(),
  opened: null,
  overlay: new Set(),
  entries: new Map(),
  view: 'reflectance',
  zoom: null,
  drag: null,
  unknown: null,
};

function element(tag, text, attributes = {}) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
}

function svg(tag, attributes = {}, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  if (text !== undefined) node.textContent = String(text);
  return node;
}

async function getJson(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return response.json();
}

function valueText(value) {
  if (Array.isArray(value)) return value.join('; ');
  if (value === null || value === undefined) return '';
  return String(value);
}

// --- the entry table -------------------------------------------------------

function renderTable() {
  const body = document.querySelector('#entries tbody');
  body.replaceChildren();
  for (const entry of state.catalog) {
    if (!state.shown.has(entry.number)) continue;
    const row = element('tr', null, { 'data-number': String(entry.number) });
    if (entry.number === state.opened) row.classList.add('chosen');
    const overlayCell = element('td');
    const box = element('input', null, { type: 'checkbox', 'aria-label': `overlay entry ${entry.number}` });
    box.checked = state.overlay.has(entry.number);
    box.addEventListener('click', (event) => event.stopPropagation());
    box.addEventListener('change', () => toggleOverlay(entry.number, box.checked));
    overlayCell.appendChild(box);
    row.appendChild(overlayCell);
    row.appendChild(element('td', entry.number));
    row.appendChild(element('td', entry.sample_id));
    row.appendChild(element('td', entry.sample_name));
    row.appendChild(element('td', valueText(entry.detected_minerals)));
    // A search says where it found its text.
    if (entry.found_in) row.title = `found in ${entry.found_in}: ${entry.found_text}`;
    row.appendChild(element('td', state.equipment.get(entry.number) || ''));
    row.addEventListener('click', () => openEntry(entry.number));
    body.appendChild(row);
  }
  document.getElementById('found').textContent =
    `${state.shown.size} of ${state.catalog.length} entries`;
}

async function search(text) {
  const found = text.trim() === ''
    ? state.catalog
    : await getJson(`/api/catalog?find=${encodeURIComponent(text)}`);
  state.shown = new Set(found.map((entry) => entry.number));
  renderTable();
}

// --- one entry -------------------------------------------------------------

async function loadEntry(number) {
  if (!state.entries.has(number)) state.entries.set(number, await getJson(`/api/entries/${number}`));
  return state.entries.get(number);
}

function points(entry) {
  const p = entry.spectrum.points;
  return {
    wavelength: p.wavelength_um,
    reflectance: p.reflectance_percent,
    hull: p.hull_percent,
    removed: p.continuum_removed_percent,
  };
}

// The five record groups, each field under the label the screen gives it.
function recordGroups(entry) {
  const groups = new Map();
  for (const [key, value] of Object.entries(entry.records)) {
    const where = (entry.labels && entry.labels[key]) || { group: 'Other', label: key };
    if (!groups.has(where.group)) groups.set(where.group, []);
    groups.get(where.group).push([where.label, value]);
  }
  return groups;
}

function recordTable(title, fields) {
  const box = element('div', null, { class: 'record' });
  box.appendChild(element('h3', title));
  const table = element('table');
  for (const [label, value] of fields) {
    const row = element('tr');
    row.appendChild(element('th', label));
    row.appendChild(element('td', valueText(value)));
    table.appendChild(row);
  }
  box.appendChild(table);
  return box;
}

function bandTable(bands) {
  const table = document.getElementById('bands');
  table.replaceChildren();
  const head = element('tr');
  for (const name of ['Rank', 'Point', 'Wavelength (µm)', 'Depth (%)', 'Width at half depth (µm)', 'Asymmetry', 'Refined centre (µm)']) {
    head.appendChild(element('th', name));
  }
  table.appendChild(head);
  for (const band of bands) {
    const more = band.additional || {};
    const row = element('tr');
    for (const value of [band.rank, band.point, band.wavelength_um, band.depth_percent,
      more.width_at_half_depth_um, more.asymmetry, more.refined_centre_um]) {
      row.appendChild(element('td', valueText(value)));
    }
    table.appendChild(row);
  }
}

async function openEntry(number) {
  const entry = await loadEntry(number);
  state.opened = number;
  const records = document.getElementById('records');
  records.replaceChildren();
  for (const [group, fields] of recordGroups(entry)) records.appendChild(recordTable(group, fields));
  bandTable(entry.bands);
  document.getElementById('entry-title').textContent =
    `Entry ${number}: ${entry.records.sample_id || ''} ${entry.records.sample_name || ''}`;
  const downloads = document.getElementById('downloads');
  downloads.replaceChildren(element('span', 'Files: '));
  for (const [file, label] of FILES) {
    const href = file === 'json' ? `/api/entries/${number}` : `/api/entries/${number}/${file}`;
    const link = element('a', label, { href, download: '' });
    downloads.appendChild(link);
    downloads.appendChild(document.createTextNode(' '));
  }
  document.getElementById('entry').hidden = false;
  renderTable();
  drawFigure();
}

async function toggleOverlay(number, on) {
  if (on) {
    await loadEntry(number);
    state.overlay.add(number);
  } else {
    state.overlay.delete(number);
  }
  drawFigure();
}

// --- the figure ------------------------------------------------------------

function curvesShown() {
  const numbers = [];
  if (state.opened !== null) numbers.push(state.opened);
  for (const number of state.overlay) if (number !== state.opened) numbers.push(number);
  return numbers.filter((number) => state.entries.has(number));
}

function domain() {
  let xMin = 0.5;
  let xMax = 2.6;
  if (state.zoom) [xMin, xMax] = state.zoom;
  let yMax = 0;
  let yMin = Infinity;
  for (const number of curvesShown()) {
    const p = points(state.entries.get(number));
    const values = state.view === 'reflectance' ? [p.reflectance, p.hull] : [p.removed];
    for (const list of values) {
      for (let i = 0; i < p.wavelength.length; i++) {
        if (p.wavelength[i] < xMin || p.wavelength[i] > xMax) continue;
        yMax = Math.max(yMax, list[i]);
        yMin = Math.min(yMin, list[i]);
      }
    }
  }
  if (!Number.isFinite(yMin)) {
    yMin = 0;
    yMax = 100;
  }
  yMin = Math.max(0, Math.floor(yMin / 10) * 10);
  yMax = Math.max(yMin + 10, Math.ceil(yMax / 10) * 10);
  return { xMin, xMax, yMin, yMax };
}

function scales(d) {
  const w = FIGURE.width - FIGURE.left - FIGURE.right;
  const h = FIGURE.height - FIGURE.top - FIGURE.bottom;
  return {
    x: (v) => FIGURE.left + ((v - d.xMin) / (d.xMax - d.xMin)) * w,
    y: (v) => FIGURE.top + h - ((v - d.yMin) / (d.yMax - d.yMin)) * h,
    invertX: (px) => d.xMin + ((px - FIGURE.left) / w) * (d.xMax - d.xMin),
  };
}

function ticks(low, high, count) {
  const step0 = (high - low) / count;
  const power = 10 ** Math.floor(Math.log10(step0));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= step0) || step0;
  const list = [];
  for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) list.push(Number(v.toPrecision(12)));
  return list;
}

function drawFigure() {
  const figure = document.getElementById('figure');
  figure.replaceChildren();
  const d = domain();
  const s = scales(d);
  const bottom = FIGURE.height - FIGURE.bottom;
  for (const v of ticks(d.xMin, d.xMax, 8)) {
    figure.appendChild(svg('line', { class: 'grid', x1: s.x(v), x2: s.x(v), y1: FIGURE.top, y2: bottom }));
    figure.appendChild(svg('text', { x: s.x(v), y: bottom + 16, 'text-anchor': 'middle' }, v));
  }
  for (const v of ticks(d.yMin, d.yMax, 6)) {
    figure.appendChild(svg('line', { class: 'grid', x1: FIGURE.left, x2: FIGURE.width - FIGURE.right, y1: s.y(v), y2: s.y(v) }));
    figure.appendChild(svg('text', { x: FIGURE.left - 6, y: s.y(v) + 4, 'text-anchor': 'end' }, v));
  }
  figure.appendChild(svg('rect', {
    class: 'axis', x: FIGURE.left, y: FIGURE.top,
    width: FIGURE.width - FIGURE.left - FIGURE.right, height: bottom - FIGURE.top,
  }));
  figure.appendChild(svg('text', { x: (FIGURE.left + FIGURE.width - FIGURE.right) / 2, y: FIGURE.height - 8, 'text-anchor': 'middle' }, 'Wavelength (µm)'));
  figure.appendChild(svg('text', { x: 14, y: FIGURE.top + (bottom - FIGURE.top) / 2, 'text-anchor': 'middle', transform: `rotate(-90 14 ${FIGURE.top + (bottom - FIGURE.top) / 2})` },
    state.view === 'reflectance' ? 'Reflectance (%)' : 'Continuum removed (%)'));

  const clip = svg('clipPath', { id: 'plot-clip' });
  clip.appendChild(svg('rect', { x: FIGURE.left, y: FIGURE.top, width: FIGURE.width - FIGURE.left - FIGURE.right, height: bottom - FIGURE.top }));
  figure.appendChild(clip);
  const plot = svg('g', { 'clip-path': 'url(#plot-clip)' });
  figure.appendChild(plot);
  const path = (xs, ys) => xs.map((x, i) => `${i ? 'L' : 'M'}${s.x(x).toFixed(2)},${s.y(ys[i]).toFixed(2)}`).join('');
  curvesShown().forEach((number, index) => {
    const colour = COLOURS[index % COLOURS.length];
    const p = points(state.entries.get(number));
    if (state.view === 'reflectance') {
      plot.appendChild(svg('path', { class: 'curve', stroke: colour, d: path(p.wavelength, p.reflectance), 'data-number': number }));
      plot.appendChild(svg('path', { class: 'hull', stroke: colour, d: path(p.wavelength, p.hull) }));
    } else {
      plot.appendChild(svg('path', { class: 'curve', stroke: colour, d: path(p.wavelength, p.removed), 'data-number': number }));
    }
    const { records } = state.entries.get(number);
    figure.appendChild(svg('text', { x: FIGURE.width - FIGURE.right - 6, y: FIGURE.top + 16 + 15 * index, 'text-anchor': 'end', fill: colour },
      `${number} ${records.sample_id || ''}`));
  });
  if (state.unknown && state.view === 'reflectance') {
    plot.appendChild(svg('path', { class: 'curve', stroke: '#000', 'stroke-dasharray': '2 2', d: path(state.unknown.wavelength, state.unknown.values) }));
  }
  if (state.drag && state.drag.now !== undefined) {
    const x1 = Math.min(state.drag.start, state.drag.now);
    const x2 = Math.max(state.drag.start, state.drag.now);
    figure.appendChild(svg('rect', { class: 'zoom', x: x1, y: FIGURE.top, width: x2 - x1, height: bottom - FIGURE.top }));
  }
  figure.appendChild(svg('line', { id: 'marker', class: 'marker', x1: 0, x2: 0, y1: FIGURE.top, y2: bottom, visibility: 'hidden' }));
}

// The pointer's position in the figure's own coordinates.
function figureX(event) {
  const figure = document.getElementById('figure');
  const box = figure.getBoundingClientRect();
  return ((event.clientX - box.left) / box.width) * FIGURE.width;
}

function readout(event) {
  const out = document.getElementById('readout');
  if (state.opened === null) return;
  const px = figureX(event);
  if (px < FIGURE.left || px > FIGURE.width - FIGURE.right) return;
  const d = domain();
  const s = scales(d);
  const wavelength = s.invertX(px);
  const p = points(state.entries.get(state.opened));
  let nearest = 0;
  for (let i = 1; i < p.wavelength.length; i++) {
    if (Math.abs(p.wavelength[i] - wavelength) < Math.abs(p.wavelength[nearest] - wavelength)) nearest = i;
  }
  const point = nearest + 1;
  out.textContent = `${wavelength.toFixed(4)} µm: nearest point ${point} at ${p.wavelength[nearest]} µm, ` +
    `reflectance ${p.reflectance[nearest]} %, hull ${p.hull[nearest]} %, continuum removed ${p.removed[nearest]} %`;
  out.dataset.point = String(point);
  out.dataset.wavelength = String(p.wavelength[nearest]);
  out.dataset.reflectance = String(p.reflectance[nearest]);
  out.dataset.hull = String(p.hull[nearest]);
  out.dataset.continuumRemoved = String(p.removed[nearest]);
  const marker = document.getElementById('marker');
  if (marker) {
    marker.setAttribute('x1', s.x(p.wavelength[nearest]));
    marker.setAttribute('x2', s.x(p.wavelength[nearest]));
    marker.setAttribute('visibility', 'visible');
  }
}

function setUpFigure() {
  const figure = document.getElementById('figure');
  figure.addEventListener('mousedown', (event) => {
    state.drag = { start: figureX(event) };
    event.preventDefault();
  });
  figure.addEventListener('mousemove', (event) => {
    if (state.drag) {
      state.drag.now = figureX(event);
      drawFigure();
    }
    readout(event);
  });
  window.addEventListener('mouseup', (event) => {
    if (!state.drag) return;
    const end = figureX(event);
    const { start } = state.drag;
    state.drag = null;
    if (Math.abs(end - start) > 5) {
      const s = scales(domain());
      const a = s.invertX(Math.max(FIGURE.left, Math.min(start, end)));
      const b = s.invertX(Math.min(FIGURE.width - FIGURE.right, Math.max(start, end)));
      if (b > a) state.zoom = [a, b];
    }
    drawFigure();
  });
  document.getElementById('unzoom').addEventListener('click', () => {
    state.zoom = null;
    drawFigure();
  });
  for (const radio of document.querySelectorAll('input[name=view]')) {
    radio.addEventListener('change', () => {
      state.view = radio.value;
      drawFigure();
    });
  }
}

// --- matching --------------------------------------------------------------

// The ranked entries of the first unknown in match's JSON.
function rankedMatches(result) {
  const first = Array.isArray(result) ? result[0] : result;
  return (first && first.matches) || [];
}

const MATCH_COLUMNS = [
  ['rank', 'Rank'], ['entry', 'Entry'], ['sample_id', 'Sample ID'], ['name', 'Name'],
  ['score', 'Score'], ['angle_reflectance', 'Angle'], ['angle_continuum_removed', 'CR angle'],
  ['feature_fit', 'Fit'], ['unknown_feature_fit', 'U fit'], ['depth_ratio', 'Depth'],
];

function matchTable(result) {
  const rows = rankedMatches(result);
  if (!rows.length) return element('pre', JSON.stringify(result, null, 2));
  const table = element('table', null, { id: 'match-table' });
  const head = element('tr');
  for (const [, title] of MATCH_COLUMNS) head.appendChild(element('th', title));
  table.appendChild(head);
  for (const row of rows) {
    const tr = element('tr', null, { 'data-entry': String(row.entry) });
    for (const [key] of MATCH_COLUMNS) {
      const value = row[key];
      tr.appendChild(element('td', typeof value === 'number' && !Number.isInteger(value) ? value.toFixed(4) : valueText(value)));
    }
    tr.addEventListener('click', () => openEntry(row.entry));
    table.appendChild(tr);
  }
  return table;
}

// A two-column text table (wavelength, reflectance) read in the page, only
// to draw the unknown beside its matches; the ranking is the server's.
function readUnknown(text) {
  const wavelength = [];
  const values = [];
  for (const line of text.split(/\r?\n/)) {
    const cells = line.split(/[,\t; ]+/).filter((cell) => cell !== '').map(Number);
    if (cells.length < 2 || cells.some((v) => !Number.isFinite(v))) continue;
    // export's spectrum.csv starts with the point number
    const [w, r] = cells.length >= 3 && Number.isInteger(cells[0]) && cells[1] < 100 ? [cells[1], cells[2]] : cells;
    wavelength.push(w);
    values.push(r);
  }
  if (wavelength.length < 2) return null;
  const nanometres = Math.max(...wavelength) > 100;
  const fraction = Math.max(...values) <= 1.5;
  return {
    wavelength: wavelength.map((w) => (nanometres ? w / 1000 : w)),
    values: values.map((v) => (fraction ? v * 100 : v)),
  };
}

function setUpMatch() {
  document.getElementById('match').addEventListener('submit', async (event) => {
    event.preventDefault();
    const out = document.getElementById('match-result');
    const file = document.getElementById('match-file').files[0];
    if (!file) {
      out.textContent = 'Choose a spectrum file first.';
      return;
    }
    const top = document.getElementById('match-top').value || '10';
    const mixtures = document.getElementById('match-mixtures').checked ? '&mixtures=1' : '';
    out.textContent = 'Matching…';
    const response = await fetch(`/api/match?top=${encodeURIComponent(top)}${mixtures}&name=${encodeURIComponent(file.name)}`, {
      method: 'POST', body: file, headers: { 'Content-Type': 'application/octet-stream' },
    });
    const result = await response.json().catch(() => ({ error: `status ${response.status}` }));
    if (!response.ok) {
      out.textContent = `The server could not match it: ${result.error || response.status}`;
      return;
    }
    out.replaceChildren(matchTable(result));
    state.unknown = readUnknown(await file.text());
    // The best three overlaid on the unknown.
    state.overlay.clear();
    const best = rankedMatches(result).slice(0, 3);
    for (const row of best) await loadEntry(row.entry);
    for (const row of best) state.overlay.add(row.entry);
    document.body.dataset.matched = String(best.length);
    renderTable();
    drawFigure();
  });
}

// --- start -----------------------------------------------------------------

async function start() {
  setUpFigure();
  setUpMatch();
  document.getElementById('search').addEventListener('submit', (event) => {
    event.preventDefault();
    search(document.getElementById('find').value);
  });
  state.catalog = await getJson('/api/catalog');
  try {
    for (const row of await getJson('/api/equipment')) state.equipment.set(row.number, row.equipment);
  } catch (error) {
    // The table shows the rest without it.
  }
  state.shown = new Set(state.catalog.map((entry) => entry.number));
  renderTable();
  drawFigure();
  document.body.dataset.ready = '1';
}

start();
