// The catalogue page: the catalogue a page at a time (searched, sorted and
// filtered by the server), one entry opened (its records, bands and files),
// several overlaid in one figure with a legend and the values under the
// pointer, and a spectrum file identified: its verdict, minerals, features
// and mixture beside the figure that draws them. Every value comes from
// the server's API, which gives the bytes of `litvis list`, `export` and
// `match`.
'use strict';

const SVG = 'http://www.w3.org/2000/svg';
const FIGURE = { width: 760, height: 400, left: 56, right: 14, top: 14, bottom: 42 };
const COLOURS = ['#1f4e9c', '#c0392b', '#27864a', '#8e44ad', '#d68910', '#117a8b', '#6c3483', '#7b7d7d'];
const UNKNOWN_COLOUR = '#000';
const MIXTURE_COLOUR = '#b9770e';
const PAGE_ROWS = 100;
const FILES = [
  ['json', 'JSON'], ['spectrum.csv', 'spectrum CSV'], ['bands.csv', 'bands CSV'],
  ['figure.svg', 'figure SVG'], ['figure.pdf', 'figure PDF'], ['figure.png', 'screen PNG'],
];
// The catalogue's columns, each shown when the catalogue has its key.
const COLUMNS = [
  { key: 'number', title: 'No.', numeric: true },
  { key: 'sample_id', title: 'Sample ID' },
  { key: 'sample_name', title: 'Sample name' },
  { key: 'mineral', title: 'Mineral' },
  { key: 'detected_minerals', title: 'Detected minerals' },
  { key: 'formula', title: 'Formula' },
  { key: 'equipment', title: 'Equipment' },
];

const state = {
  keys: new Set(['number']),
  query: { find: '', sort: 'number', order: 'asc', offset: 0, chapter: '', class: '', mineral: '' },
  page: null,
  opened: null,
  overlay: new Set(),
  entries: new Map(),
  view: 'reflectance',
  zoom: null,
  drag: null,
  unknown: null,
  match: null,
  featured: null,
  nearest: null,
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

// A number to `digits` decimals, as a table shows it: no "-0.0".
function fixed(value, digits) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  const text = value.toFixed(digits);
  return /^-0\.?0*$/.test(text) ? text.slice(1) : text;
}

const grouped = new Intl.NumberFormat('en');

// --- the catalogue -----------------------------------------------------------

function catalogueUrl(withFacets) {
  const q = state.query;
  const parameters = new URLSearchParams();
  if (q.find.trim() !== '') parameters.set('find', q.find);
  parameters.set('sort', q.sort);
  parameters.set('order', q.order);
  parameters.set('offset', String(q.offset));
  parameters.set('limit', String(PAGE_ROWS));
  for (const name of ['chapter', 'class', 'mineral']) if (q[name] !== '') parameters.set(name, q[name]);
  if (withFacets) parameters.set('facets', '1');
  return `/api/catalog?${parameters}`;
}

let pageRequest = 0;

async function loadPage(withFacets = false) {
  const asked = ++pageRequest;
  const page = await getJson(catalogueUrl(withFacets));
  // A slower answer to an older question is not shown over a newer one.
  if (asked !== pageRequest) return;
  if (page.facets) setUpFilters(page.facets);
  state.page = page;
  renderTable();
}

function setUpFilters(facets) {
  state.keys = new Set(facets.keys);
  for (const name of ['chapter', 'class', 'mineral']) {
    const values = facets[name] || [];
    const select = document.getElementById(name);
    select.replaceChildren(element('option', 'all', { value: '' }));
    for (const { value, count } of values) {
      select.appendChild(element('option', `${value} (${grouped.format(count)})`, { value }));
    }
    document.getElementById(`${name}-filter`).hidden = values.length === 0;
  }
}

function shownColumns() {
  return COLUMNS.filter((column) => state.keys.has(column.key));
}

function renderHead() {
  const head = document.querySelector('#entries thead tr');
  head.replaceChildren(element('th', 'Overlay'));
  for (const column of shownColumns()) {
    const th = element('th', column.title, { class: `sortable${column.numeric ? ' number' : ''}`, 'data-key': column.key, title: `Sort by ${column.title}` });
    if (state.query.sort === column.key) th.setAttribute('aria-sort', state.query.order === 'asc' ? 'ascending' : 'descending');
    th.tabIndex = 0;
    th.addEventListener('click', () => sortBy(column.key));
    th.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        // The heading is made anew: the keyboard's place goes back to it.
        sortBy(column.key).then(() => document.querySelector(`#entries th[data-key="${column.key}"]`).focus());
      }
    });
    head.appendChild(th);
  }
}

// Text as the search compares it, one character for one so that a place
// in it is a place in the text: ASCII case and full and half width alike.
function searchForm(text) {
  return Array.from(text, (c) => {
    const plain = c.normalize('NFKC');
    return (plain.length === c.length ? plain : c).replace(/[A-Z]/g, (letter) => letter.toLowerCase());
  }).join('');
}

// "…text…" around the first place the search's text stands in the field.
function foundExcerpt(text, find) {
  const wanted = searchForm(find.trim());
  const at = searchForm(text).indexOf(wanted);
  const cell = element('span', null, { class: 'found-text' });
  if (at < 0) {
    cell.textContent = text;
    return cell;
  }
  const start = Math.max(0, at - 30);
  const end = Math.min(text.length, at + wanted.length + 30);
  cell.append(`${start > 0 ? '…' : ''}${text.slice(start, at)}`);
  cell.appendChild(element('mark', text.slice(at, at + wanted.length)));
  cell.append(`${text.slice(at + wanted.length, end)}${end < text.length ? '…' : ''}`);
  return cell;
}

function renderTable() {
  const { page } = state;
  const searching = state.query.find.trim() !== '';
  renderHead();
  const body = document.querySelector('#entries tbody');
  body.replaceChildren();
  for (const entry of page.entries) {
    const row = element('tr', null, { 'data-number': String(entry.number) });
    if (entry.number === state.opened) row.classList.add('chosen');
    const overlayCell = element('td');
    const box = element('input', null, { type: 'checkbox', 'aria-label': `overlay entry ${entry.number}` });
    box.checked = state.overlay.has(entry.number);
    box.addEventListener('click', (event) => event.stopPropagation());
    box.addEventListener('change', () => toggleOverlay(entry.number, box.checked));
    overlayCell.appendChild(box);
    row.appendChild(overlayCell);
    for (const column of shownColumns()) {
      row.appendChild(element('td', valueText(entry[column.key]), column.numeric ? { class: 'number' } : {}));
    }
    row.addEventListener('click', () => openEntry(entry.number));
    body.appendChild(row);
    // Where the search found its text, on a line of its own under the row.
    if (searching && entry.found_in) {
      const line = element('tr', null, { class: 'found-row', 'data-found': String(entry.number) });
      const cell = element('td', null, { colspan: String(shownColumns().length + 1) });
      const where = `found in ${entry.found_in}: `;
      cell.appendChild(element('span', where, { class: 'found-field' }));
      cell.appendChild(foundExcerpt(entry.found_text || '', state.query.find));
      line.appendChild(cell);
      line.addEventListener('click', () => openEntry(entry.number));
      row.title = `${where}${entry.found_text || ''}`;
      body.appendChild(line);
    }
  }
  const narrowed = searching || state.query.chapter || state.query.class || state.query.mineral;
  document.getElementById('found').textContent = narrowed
    ? `${grouped.format(page.matched)} of ${grouped.format(page.total)} entries found`
    : `${grouped.format(page.total)} entries`;
  const pages = Math.max(1, Math.ceil(page.matched / PAGE_ROWS));
  const current = Math.floor(page.offset / PAGE_ROWS) + 1;
  const first = page.matched === 0 ? 0 : page.offset + 1;
  const last = Math.min(page.matched, page.offset + PAGE_ROWS);
  document.getElementById('page-of').textContent =
    `page ${current} of ${pages} (rows ${grouped.format(first)}–${grouped.format(last)})`;
  for (const button of document.querySelectorAll('#pager button')) {
    const go = button.dataset.go;
    button.disabled = (go === 'first' || go === 'previous') ? current <= 1 : current >= pages;
  }
  document.body.dataset.rows = String(page.entries.length);
}

function sortBy(key) {
  const q = state.query;
  q.order = q.sort === key && q.order === 'asc' ? 'desc' : 'asc';
  q.sort = key;
  q.offset = 0;
  return loadPage();
}

function goToPage(go) {
  const { page } = state;
  const pages = Math.max(1, Math.ceil(page.matched / PAGE_ROWS));
  const current = Math.floor(page.offset / PAGE_ROWS);
  const target = { first: 0, previous: current - 1, next: current + 1, last: pages - 1 }[go];
  state.query.offset = Math.max(0, Math.min(pages - 1, target)) * PAGE_ROWS;
  loadPage();
}

function setUpCatalogue() {
  document.getElementById('search').addEventListener('submit', (event) => {
    event.preventDefault();
    state.query.find = document.getElementById('find').value;
    state.query.offset = 0;
    loadPage();
  });
  document.getElementById('clear-search').addEventListener('click', () => {
    document.getElementById('find').value = '';
    state.query.find = '';
    state.query.offset = 0;
    loadPage();
  });
  for (const name of ['chapter', 'class', 'mineral']) {
    document.getElementById(name).addEventListener('change', (event) => {
      state.query[name] = event.target.value;
      state.query.offset = 0;
      loadPage();
    });
  }
  for (const button of document.querySelectorAll('#pager button')) {
    button.addEventListener('click', () => goToPage(button.dataset.go));
  }
}

// --- one entry -----------------------------------------------------------------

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

// Band centres to the nanometre, depths to a tenth of a percent: what the
// measurement resolves, not the digits a double carries.
const BAND_COLUMNS = [
  ['Rank', (b) => b.rank],
  ['Point', (b) => b.point],
  ['Centre (µm)', (b) => fixed(b.wavelength_um, 3)],
  ['Depth (%)', (b) => fixed(b.depth_percent, 1)],
  ['Width at half depth (µm)', (b) => fixed((b.additional || {}).width_at_half_depth_um, 3)],
  ['Asymmetry', (b) => fixed((b.additional || {}).asymmetry, 2)],
  ['Refined centre (µm)', (b) => fixed((b.additional || {}).refined_centre_um, 3)],
];

function bandTable(bands) {
  const table = document.getElementById('bands');
  table.replaceChildren();
  const head = element('tr');
  for (const [title] of BAND_COLUMNS) head.appendChild(element('th', title));
  table.appendChild(head);
  for (const band of bands) {
    const row = element('tr');
    for (const [, value] of BAND_COLUMNS) row.appendChild(element('td', valueText(value(band)), { class: 'number' }));
    table.appendChild(row);
  }
}

function entryLabel(number) {
  const entry = state.entries.get(number);
  const records = (entry && entry.records) || {};
  return `${number} ${records.sample_id || ''} ${records.sample_name || ''}`.trim();
}

// An entry the server cannot give (a spectrum it cannot analyse) is said
// under the figure, and the rest of the page goes on.
function cannotRead(number, error) {
  const out = document.getElementById('readout');
  for (const name of Object.keys(out.dataset)) delete out.dataset[name];
  out.textContent = `Entry ${number} cannot be shown: ${error.message}`;
}

async function openEntry(number) {
  let entry;
  try {
    entry = await loadEntry(number);
  } catch (error) {
    cannotRead(number, error);
    return;
  }
  state.opened = number;
  const records = document.getElementById('records');
  records.replaceChildren();
  for (const [group, fields] of recordGroups(entry)) records.appendChild(recordTable(group, fields));
  bandTable(entry.bands || []);
  document.getElementById('entry-title').textContent = `Entry ${entryLabel(number)}`;
  const downloads = document.getElementById('downloads');
  downloads.replaceChildren(element('span', 'Files: '));
  for (const [file, label] of FILES) {
    const href = file === 'json' ? `/api/entries/${number}` : `/api/entries/${number}/${file}`;
    downloads.appendChild(element('a', label, { href, download: '' }));
    downloads.appendChild(document.createTextNode(' '));
  }
  document.getElementById('entry').hidden = false;
  for (const row of document.querySelectorAll('#entries tbody tr')) {
    row.classList.toggle('chosen', Number(row.dataset.number) === number);
  }
  drawFigure();
}

async function toggleOverlay(number, on) {
  if (on) {
    try {
      await loadEntry(number);
    } catch (error) {
      cannotRead(number, error);
      return;
    }
    state.overlay.add(number);
  } else {
    state.overlay.delete(number);
  }
  drawFigure();
}

// --- the curves ------------------------------------------------------------------

// The upper convex hull of a curve and the curve divided by it, as the
// entries' own continuum is made: for the unknown and the mixture, which
// the server does not analyse.
function continuumRemoved(wavelength, values) {
  const hull = [];
  for (let i = 0; i < wavelength.length; i++) {
    while (hull.length >= 2) {
      const a = hull[hull.length - 2];
      const b = hull[hull.length - 1];
      const cross = (wavelength[b] - wavelength[a]) * (values[i] - values[a]) -
        (values[b] - values[a]) * (wavelength[i] - wavelength[a]);
      if (cross >= 0) hull.pop();
      else break;
    }
    hull.push(i);
  }
  const removed = new Array(wavelength.length);
  let k = 0;
  for (let i = 0; i < wavelength.length; i++) {
    while (k < hull.length - 2 && wavelength[hull[k + 1]] < wavelength[i]) k++;
    const a = hull[k];
    const b = hull[Math.min(k + 1, hull.length - 1)];
    const t = wavelength[b] === wavelength[a] ? 0 : (wavelength[i] - wavelength[a]) / (wavelength[b] - wavelength[a]);
    const top = values[a] + t * (values[b] - values[a]);
    removed[i] = top > 0 ? (values[i] / top) * 100 : 100;
  }
  return removed;
}

// Linear interpolation in a curve of rising wavelengths; NaN outside it.
function interpolate(wavelength, values, at) {
  if (at < wavelength[0] || at > wavelength[wavelength.length - 1]) return NaN;
  let low = 0;
  let high = wavelength.length - 1;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (wavelength[middle] <= at) low = middle;
    else high = middle;
  }
  const span = wavelength[high] - wavelength[low];
  const t = span === 0 ? 0 : (at - wavelength[low]) / span;
  return values[low] + t * (values[high] - values[low]);
}

function nearestIndex(wavelength, at) {
  let low = 0;
  let high = wavelength.length - 1;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (wavelength[middle] <= at) low = middle;
    else high = middle;
  }
  return Math.abs(wavelength[high] - at) < Math.abs(wavelength[low] - at) ? high : low;
}

// The mixture match found, on the unknown's wavelengths where both parts
// have values: a x A + b x B + offset.
function mixtureCurve(mixture) {
  if (!mixture || !state.unknown) return null;
  const parts = mixture.entries.map((number) => state.entries.get(number));
  if (parts.some((entry) => !entry)) return null;
  const wavelength = [];
  const values = [];
  for (const w of state.unknown.wavelength) {
    let sum = mixture.offset_percent;
    for (let k = 0; k < parts.length; k++) {
      const p = points(parts[k]);
      sum += mixture.fractions[k] * interpolate(p.wavelength, p.reflectance, w);
    }
    if (Number.isFinite(sum)) {
      wavelength.push(w);
      values.push(sum);
    }
  }
  return wavelength.length >= 2 ? { wavelength, values, removed: continuumRemoved(wavelength, values) } : null;
}

// Every curve the figure draws, in the legend's order: the opened entry,
// the overlaid ones, then the unknown and its mixture.
function curves() {
  const list = [];
  const numbers = [];
  if (state.opened !== null) numbers.push(state.opened);
  for (const number of state.overlay) if (number !== state.opened) numbers.push(number);
  const drawable = (number) => {
    const entry = state.entries.get(number);
    return entry && entry.spectrum && entry.spectrum.points && entry.spectrum.points.wavelength_um.length >= 2;
  };
  numbers.filter(drawable).forEach((number, index) => {
    const p = points(state.entries.get(number));
    list.push({
      id: `entry-${number}`, kind: 'entry', number, label: entryLabel(number),
      // Past the colours, the same colours dashed: no two curves alike.
      colour: COLOURS[index % COLOURS.length], dash: [null, '6 2', '2 3', '8 2 2 2'][Math.floor(index / COLOURS.length) % 4],
      wavelength: p.wavelength, values: state.view === 'reflectance' ? p.reflectance : p.removed,
      hull: state.view === 'reflectance' ? p.hull : null, points: p,
    });
  });
  if (state.unknown) {
    list.push({
      id: 'unknown', kind: 'unknown', label: `unknown: ${state.unknown.name}`, colour: UNKNOWN_COLOUR, dash: '2 2',
      wavelength: state.unknown.wavelength,
      values: state.view === 'reflectance' ? state.unknown.values : state.unknown.removed,
    });
  }
  const mixture = state.match && mixtureCurve(state.match.mixture);
  if (mixture) {
    const parts = state.match.mixture.entries.map((number, k) =>
      `${fixed(state.match.mixture.fractions[k], 3)} × ${number}`).join(' + ');
    list.push({
      id: 'mixture', kind: 'mixture', label: `mixture: ${parts}`, colour: MIXTURE_COLOUR, dash: '6 3',
      wavelength: mixture.wavelength, values: state.view === 'reflectance' ? mixture.values : mixture.removed,
    });
  }
  return list;
}

// --- the figure ------------------------------------------------------------------

function domain(shown) {
  let xMin = 0.35;
  let xMax = 2.6;
  // An unknown's own range first: its matches were compared over it, and
  // a reference measured far into the infrared would squeeze it.
  const unknown = shown.find((c) => c.kind === 'unknown');
  const spans = unknown ? [unknown] : shown;
  if (spans.length) {
    xMin = Math.min(...spans.map((c) => c.wavelength[0]));
    xMax = Math.max(...spans.map((c) => c.wavelength[c.wavelength.length - 1]));
  }
  if (state.zoom) [xMin, xMax] = state.zoom;
  let yMax = -Infinity;
  let yMin = Infinity;
  for (const curve of shown) {
    for (const list of curve.hull ? [curve.values, curve.hull] : [curve.values]) {
      for (let i = 0; i < curve.wavelength.length; i++) {
        if (curve.wavelength[i] < xMin || curve.wavelength[i] > xMax || !Number.isFinite(list[i])) continue;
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

// The window of a feature the match fitted: between the entry's continuum
// vertices either side of its centre, as the match takes it.
function featureWindow(feature, entry) {
  if (Array.isArray(feature.window_um)) return feature.window_um;
  // The entry's own band at the feature knows its shoulders.
  let band = null;
  for (const candidate of entry.bands || []) {
    const more = candidate.additional || {};
    if (more.short_shoulder_um === undefined || more.long_shoulder_um === undefined) continue;
    const off = Math.abs(candidate.wavelength_um - feature.wavelength_um);
    if (off <= 0.03 && (!band || off < Math.abs(band.wavelength_um - feature.wavelength_um))) band = candidate;
  }
  if (band) return [band.additional.short_shoulder_um, band.additional.long_shoulder_um];
  const p = points(entry);
  const centre = nearestIndex(p.wavelength, feature.wavelength_um);
  const onHull = (i) => p.removed[i] >= 99.995;
  let low = centre;
  while (low > 0 && !(onHull(low) && low < centre)) low--;
  let high = centre;
  while (high < p.wavelength.length - 1 && !(onHull(high) && high > centre)) high++;
  return [p.wavelength[low], p.wavelength[high]];
}

function drawAxes(figure, d, s) {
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
    class: 'axis', id: 'plot-area', x: FIGURE.left, y: FIGURE.top,
    width: FIGURE.width - FIGURE.left - FIGURE.right, height: bottom - FIGURE.top,
  }));
  figure.appendChild(svg('text', { x: (FIGURE.left + FIGURE.width - FIGURE.right) / 2, y: FIGURE.height - 6, 'text-anchor': 'middle' }, 'Wavelength (µm)'));
  const middle = FIGURE.top + (bottom - FIGURE.top) / 2;
  figure.appendChild(svg('text', { x: 14, y: middle, 'text-anchor': 'middle', transform: `rotate(-90 14 ${middle})` },
    state.view === 'reflectance' ? 'Reflectance (%)' : 'Continuum removed (%)'));
}

// The first view says what the figure is for.
function drawHint(figure) {
  const x = (FIGURE.left + FIGURE.width - FIGURE.right) / 2;
  const lines = [
    ['lead', 'Choose an entry in the table to draw its spectrum.'],
    ['', 'Tick Overlay to compare entries; drag across the figure to zoom.'],
    ['', 'Or identify a spectrum file of your own with the form below.'],
  ];
  const group = svg('g', { id: 'figure-hint' });
  lines.forEach(([kind, text], i) => {
    group.appendChild(svg('text', { class: `hint-text ${kind}`, x, y: FIGURE.top + 130 + 28 * i, 'text-anchor': 'middle' }, text));
  });
  figure.appendChild(group);
}

function drawFeatures(plot, s, shown, d) {
  if (!state.match || state.featured === null) return;
  const match = state.match.matches.find((m) => m.entry === state.featured);
  const entry = match && state.entries.get(match.entry);
  if (!entry) return;
  const entryCurve = shown.find((c) => c.kind === 'entry' && c.number === match.entry);
  const unknownCurve = shown.find((c) => c.kind === 'unknown');
  for (const feature of match.features || []) {
    const [low, high] = featureWindow(feature, entry);
    const title = `feature at ${fixed(feature.wavelength_um, 3)} µm: entry depth ${fixed(feature.depth_percent, 1)} %, ` +
      `unknown ${fixed(feature.unknown_depth_percent, 1)} %, fit ${fixed(feature.fit, 2)}`;
    const window = svg('rect', {
      class: 'feature-window', x: s.x(low), width: Math.max(1, s.x(high) - s.x(low)),
      y: FIGURE.top, height: FIGURE.height - FIGURE.bottom - FIGURE.top, 'data-centre': feature.wavelength_um,
    });
    window.appendChild(svg('title', {}, title));
    plot.appendChild(window);
    const x = s.x(feature.wavelength_um);
    plot.appendChild(svg('line', { class: 'feature-centre', x1: x, x2: x, y1: FIGURE.top, y2: FIGURE.height - FIGURE.bottom }));
    // The centre on both curves, where each has it.
    for (const curve of [entryCurve, unknownCurve]) {
      if (!curve) continue;
      const value = interpolate(curve.wavelength, curve.values, feature.wavelength_um);
      if (!Number.isFinite(value) || feature.wavelength_um < d.xMin || feature.wavelength_um > d.xMax) continue;
      const dot = svg('circle', { class: 'feature-dot', cx: x, cy: s.y(value), r: 4, fill: curve.colour, 'data-curve': curve.id });
      dot.appendChild(svg('title', {}, title));
      plot.appendChild(dot);
    }
  }
}

// The opened entry's bands: a mark under the curve at each centre.
function drawBands(plot, s, shown, d) {
  const curve = shown.find((c) => c.kind === 'entry' && c.number === state.opened);
  if (!curve) return;
  const entry = state.entries.get(state.opened);
  for (const band of entry.bands || []) {
    const w = band.wavelength_um;
    if (w < d.xMin || w > d.xMax) continue;
    const value = interpolate(curve.wavelength, curve.values, w);
    if (!Number.isFinite(value)) continue;
    const x = s.x(w);
    const y = s.y(value);
    const mark = svg('line', { class: 'band-mark', x1: x, x2: x, y1: y + 3, y2: y + 12, stroke: curve.colour, 'data-centre': w });
    mark.appendChild(svg('title', {}, `band ${band.rank}: ${fixed(w, 3)} µm, depth ${fixed(band.depth_percent, 1)} %`));
    plot.appendChild(mark);
  }
}

// At a sensor: the unknown's and each drawn entry's values at the band
// centres, the values the ranking compared, as points in the curve's
// colour joined by a thin line. Reflectances, so not on the continuum view.
function drawSensorBands(plot, s, shown, d) {
  const bands = state.match && state.match.bands;
  if (!bands || state.view !== 'reflectance') return;
  const unknownCurve = shown.find((c) => c.kind === 'unknown');
  const sets = [{ id: 'unknown', colour: unknownCurve ? unknownCurve.colour : UNKNOWN_COLOUR, values: bands.map((b) => b.reflectance_percent) }];
  for (const match of state.match.matches || []) {
    const curve = shown.find((c) => c.kind === 'entry' && c.number === match.entry);
    // Only where the unknown has a value too: the bands the two were compared at.
    if (curve && match.bands) {
      sets.push({ id: curve.id, colour: curve.colour, values: match.bands.map((v, i) => (sets[0].values[i] === null ? null : v)) });
    }
  }
  for (const set of sets) {
    let line = '';
    let pen = 'M';
    bands.forEach((band, i) => {
      const value = set.values[i];
      const w = band.centre_um;
      if (value === null || value === undefined || !Number.isFinite(value) || w < d.xMin || w > d.xMax) {
        pen = 'M';
        return;
      }
      const x = s.x(w);
      const y = s.y(value);
      line += `${pen}${x.toFixed(2)},${y.toFixed(2)}`;
      pen = 'L';
      const dot = svg('circle', { class: 'sensor-point', cx: x, cy: y, r: 3.5, fill: set.colour, 'data-curve': set.id, 'data-band': band.band });
      dot.appendChild(svg('title', {}, `${band.band} at ${fixed(w, 3)} µm: ${fixed(value, 2)} %`));
      plot.appendChild(dot);
    });
    if (line) plot.appendChild(svg('path', { class: 'sensor-line', stroke: set.colour, d: line, 'data-curve': set.id }));
  }
}

function drawFigure() {
  const figure = document.getElementById('figure');
  figure.replaceChildren();
  const shown = curves();
  const d = domain(shown);
  const s = scales(d);
  const bottom = FIGURE.height - FIGURE.bottom;
  drawAxes(figure, d, s);
  const clip = svg('clipPath', { id: 'plot-clip' });
  clip.appendChild(svg('rect', { x: FIGURE.left, y: FIGURE.top, width: FIGURE.width - FIGURE.left - FIGURE.right, height: bottom - FIGURE.top }));
  figure.appendChild(clip);
  const plot = svg('g', { 'clip-path': 'url(#plot-clip)' });
  figure.appendChild(plot);
  if (!shown.length) drawHint(figure);
  drawFeatures(plot, s, shown, d);
  const path = (xs, ys) => {
    let text = '';
    let pen = 'M';
    for (let i = 0; i < xs.length; i++) {
      if (!Number.isFinite(ys[i])) {
        pen = 'M';
        continue;
      }
      text += `${pen}${s.x(xs[i]).toFixed(2)},${s.y(ys[i]).toFixed(2)}`;
      pen = 'L';
    }
    return text;
  };
  for (const curve of shown) {
    const attributes = { class: `curve${state.nearest === curve.id ? ' nearest' : ''}`, stroke: curve.colour, d: path(curve.wavelength, curve.values), 'data-curve': curve.id };
    if (curve.number !== undefined) attributes['data-number'] = curve.number;
    if (curve.dash) attributes['stroke-dasharray'] = curve.dash;
    plot.appendChild(svg('path', attributes));
    if (curve.hull) plot.appendChild(svg('path', { class: 'hull', stroke: curve.colour, d: path(curve.wavelength, curve.hull) }));
  }
  drawBands(plot, s, shown, d);
  drawSensorBands(plot, s, shown, d);
  if (state.drag && state.drag.now !== undefined) {
    const x1 = Math.min(state.drag.start, state.drag.now);
    const x2 = Math.max(state.drag.start, state.drag.now);
    figure.appendChild(svg('rect', { class: 'zoom', x: x1, y: FIGURE.top, width: x2 - x1, height: bottom - FIGURE.top }));
  }
  figure.appendChild(svg('line', { id: 'marker', class: 'marker', x1: 0, x2: 0, y1: FIGURE.top, y2: bottom, visibility: 'hidden' }));
  drawLegend(shown);
}

// One entry per curve, outside the plot: a key in the curve's colour and
// dash, its name, and its value at the pointer.
function drawLegend(shown) {
  const legend = document.getElementById('legend');
  legend.replaceChildren();
  for (const curve of shown) {
    const item = element('li', null, { 'data-curve': curve.id });
    if (state.nearest === curve.id) item.classList.add('nearest');
    const key = svg('svg', { class: 'key', width: 28, height: 10, viewBox: '0 0 28 10', 'aria-hidden': 'true' });
    const line = { x1: 1, x2: 27, y1: 5, y2: 5, stroke: curve.colour, 'stroke-width': 2.5 };
    if (curve.dash) line['stroke-dasharray'] = curve.dash;
    key.appendChild(svg('line', line));
    item.appendChild(key);
    item.appendChild(element('span', curve.label, { class: 'label' }));
    item.appendChild(element('span', '', { class: 'value' }));
    legend.appendChild(item);
  }
  const out = document.getElementById('readout');
  if (!shown.length) {
    out.textContent = '';
  } else if (!out.dataset.curve) {
    out.textContent = 'Point at the figure to read every curve at that wavelength.';
  }
}

// The pointer's position in the figure's own coordinates.
function figurePoint(event) {
  const figure = document.getElementById('figure');
  const box = figure.getBoundingClientRect();
  return {
    x: ((event.clientX - box.left) / box.width) * FIGURE.width,
    y: ((event.clientY - box.top) / box.height) * FIGURE.height,
  };
}

// Every curve read at the pointer's wavelength, each at its nearest point
// (an entry's values as export writes them); the curve nearest the pointer
// read out in full.
function readout(event) {
  const shown = curves();
  if (!shown.length) return;
  const { x: px, y: py } = figurePoint(event);
  if (px < FIGURE.left || px > FIGURE.width - FIGURE.right) return;
  const d = domain(shown);
  const s = scales(d);
  const wavelength = s.invertX(px);
  let nearest = null;
  let nearestDistance = Infinity;
  const unit = state.view === 'reflectance' ? '%' : '% of the continuum';
  for (const curve of shown) {
    const value = document.querySelector(`#legend li[data-curve="${curve.id}"] .value`);
    const inside = wavelength >= curve.wavelength[0] && wavelength <= curve.wavelength[curve.wavelength.length - 1];
    const i = nearestIndex(curve.wavelength, wavelength);
    const y = curve.values[i];
    // An entry's value as export writes it; the page's own curves to 0.01.
    const shownValue = curve.kind === 'entry' ? String(y) : fixed(y, 2);
    if (value) value.textContent = inside && Number.isFinite(y) ? `${shownValue} ${unit}` : '—';
    if (!inside || !Number.isFinite(y)) continue;
    const distance = Math.abs(s.y(y) - py);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = { curve, i };
    }
  }
  const out = document.getElementById('readout');
  if (!nearest) return;
  const { curve, i } = nearest;
  if (state.nearest !== curve.id) {
    state.nearest = curve.id;
    for (const item of document.querySelectorAll('#legend li')) item.classList.toggle('nearest', item.dataset.curve === curve.id);
    for (const line of document.querySelectorAll('#figure path.curve')) line.classList.toggle('nearest', line.dataset.curve === curve.id);
  }
  for (const name of Object.keys(out.dataset)) delete out.dataset[name];
  out.dataset.curve = curve.id;
  out.dataset.wavelength = String(curve.wavelength[i]);
  if (curve.kind === 'entry') {
    const p = curve.points;
    const point = i + 1;
    out.textContent = `${wavelength.toFixed(4)} µm, nearest ${curve.label}: point ${point} at ${p.wavelength[i]} µm, ` +
      `reflectance ${p.reflectance[i]} %, hull ${p.hull[i]} %, continuum removed ${p.removed[i]} %`;
    out.dataset.entry = String(curve.number);
    out.dataset.point = String(point);
    out.dataset.reflectance = String(p.reflectance[i]);
    out.dataset.hull = String(p.hull[i]);
    out.dataset.continuumRemoved = String(p.removed[i]);
  } else {
    out.textContent = `${wavelength.toFixed(4)} µm, nearest ${curve.label}: ${fixed(curve.values[i], 2)} ${unit} at ${curve.wavelength[i]} µm`;
    out.dataset.value = String(curve.values[i]);
  }
  const marker = document.getElementById('marker');
  if (marker) {
    marker.setAttribute('x1', s.x(curve.wavelength[i]));
    marker.setAttribute('x2', s.x(curve.wavelength[i]));
    marker.setAttribute('visibility', 'visible');
  }
}

function setUpFigure() {
  const figure = document.getElementById('figure');
  figure.addEventListener('mousedown', (event) => {
    state.drag = { start: figurePoint(event).x };
    event.preventDefault();
  });
  figure.addEventListener('mousemove', (event) => {
    if (state.drag) {
      state.drag.now = figurePoint(event).x;
      drawFigure();
    }
    readout(event);
  });
  window.addEventListener('mouseup', (event) => {
    if (!state.drag) return;
    const end = figurePoint(event).x;
    const { start } = state.drag;
    state.drag = null;
    if (Math.abs(end - start) > 5) {
      const s = scales(domain(curves()));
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

// --- identifying -----------------------------------------------------------------

// An entry of a match's answer by its sample ID (a library's reference is
// a path, too long for a line), else by its reference's file name.
function shortName(result, entry, reference) {
  const match = (result.matches || []).find((m) => m.entry === entry);
  if (match && match.sample_id) return match.sample_id;
  return String(reference || '').split('/').pop().replace(/\.[A-Za-z]+$/, '');
}

function verdictText(result) {
  const v = result.verdict || {};
  const best = (result.minerals || [])[0];
  if (v.status === 'identified') {
    return `Identified: ${v.mineral} (confidence ${fixed(v.confidence, 2)}; best ${shortName(result, v.entry, v.reference)})`;
  }
  if (v.status === 'ambiguous') {
    return `Ambiguous: ${v.mineral} or ${v.second_mineral} (${fixed(v.confidence, 2)} / ${fixed(v.second_confidence, 2)})`;
  }
  // Beside the best, how likely it is to be right: its score may be high
  // where it looks alike in parts, and "fit 0.9" would read as a fit.
  const mineral = v.mineral || (best && best.mineral);
  const confidence = typeof v.confidence === 'number' ? v.confidence : best && best.confidence;
  return mineral
    ? `Unidentified: nothing in the library fits well enough (best: ${mineral}, confidence ${fixed(confidence, 2)})`
    : 'Unidentified: nothing in the library fits';
}

// A table of an answer, in a box of its own that scrolls sideways when the
// table is wider than the column beside the figure.
function table(id, columns, rows, rowAttributes, context) {
  const box = element('div', null, { class: 'answer-table' });
  const out = element('table', null, { id });
  box.appendChild(out);
  const head = element('tr');
  for (const [title] of columns) head.appendChild(element('th', title));
  out.appendChild(head);
  for (const row of rows) {
    const tr = element('tr', null, rowAttributes ? rowAttributes(row) : {});
    for (const [, value, numeric] of columns) tr.appendChild(element('td', valueText(value(row, context)), numeric ? { class: 'number' } : {}));
    out.appendChild(tr);
  }
  return box;
}

const MINERAL_COLUMNS = [
  ['Rank', (m) => m.rank, true], ['Mineral', (m) => m.mineral],
  ['Best entry', (m, result) => `${m.entries[0]} ${shortName(result, m.entries[0], m.reference)}`],
  // A mineral is ranked by its best two entries together: its score and
  // its best entry's (the entries' table's) side by side, each named.
  ['Best\'s score', (m) => fixed(typeof m.best_score === 'number' ? m.best_score : m.score, 3), true],
  ['Mineral score', (m) => fixed(m.score, 3), true], ['Confidence', (m) => fixed(m.confidence, 2), true],
  // A library's mineral may have dozens of entries: the first few name it.
  ['Entries', (m) => (m.entries.length > 6 ? `${m.entries.slice(0, 5).join(', ')}, … (${m.entries.length} in all)` : m.entries.join(', '))],
];

const FEATURE_COLUMNS = [
  ['Centre (µm)', (f) => fixed(f.wavelength_um, 3), true], ['Entry depth (%)', (f) => fixed(f.depth_percent, 1), true],
  ['Unknown depth (%)', (f) => fixed(f.unknown_depth_percent, 1), true], ['Fit', (f) => fixed(f.fit, 2), true],
  ['Depth ratio', (f) => fixed(f.depth_ratio, 2), true], ['Shift (µm)', (f) => fixed(f.shift_um, 3), true],
];

const MATCH_COLUMNS = [
  ['Rank', (m) => m.rank, true], ['Entry', (m) => m.entry, true], ['Sample ID', (m) => m.sample_id],
  ['Name', (m) => m.name], ['Mineral', (m) => m.mineral], ['Score', (m) => fixed(m.score, 3), true],
  ['Angle', (m) => fixed(m.angle_reflectance, 3), true], ['CR angle', (m) => fixed(m.angle_continuum_removed, 3), true],
  ['Fit', (m) => fixed(m.feature_fit, 2), true], ['U fit', (m) => fixed(m.unknown_feature_fit, 2), true],
  ['Depth', (m) => fixed(m.depth_ratio, 2), true],
];

function mixtureText(mixture) {
  if (!mixture) return 'Mixture: none found for this spectrum.';
  const parts = mixture.entries.map((number, k) => `${fixed(mixture.fractions[k], 3)} × ${entryLabel(number)}`);
  return `Mixture: ${parts.join(' + ')}, offset ${fixed(mixture.offset_percent, 2)} %, ` +
    `RMS ${fixed(mixture.rms, 2)} % (${mixture.channels} channels)`;
}

function renderFeatures() {
  const box = document.getElementById('features');
  if (!box) return;
  const match = state.match.matches.find((m) => m.entry === state.featured);
  box.replaceChildren();
  if (!match) return;
  box.appendChild(element('h3', `Features of entry ${match.entry} ${match.sample_id}, shaded on the figure`));
  box.appendChild((match.features || []).length
    ? table('feature-table', FEATURE_COLUMNS, match.features)
    : element('p', 'No band of this entry is deep enough to fit.'));
  for (const row of document.querySelectorAll('#match-table tr[data-entry]')) {
    row.classList.toggle('featured', Number(row.dataset.entry) === state.featured);
  }
}

function renderMatch(result, mixturesAsked) {
  const out = document.getElementById('match-result');
  out.replaceChildren();
  if (result.sensor) {
    // As the command says it: the bands the spectrum gave a value at.
    const option = [...document.getElementById('match-sensor').options].find((o) => o.value === result.sensor);
    const title = option ? option.textContent : result.sensor;
    const bands = result.sensor_bands;
    out.appendChild(element('p', `At ${bands} ${title} ${bands === 1 ? 'band' : 'bands'}`, { id: 'match-at-sensor' }));
  }
  const verdict = element('div', verdictText(result), { id: 'verdict', class: (result.verdict || {}).status || '' });
  out.appendChild(verdict);
  if (!state.unknown) {
    out.appendChild(element('p', 'The unknown is not drawn: the page draws a table of wavelengths and reflectances only (the ranking is of the whole file).', { class: 'hint' }));
  }
  out.appendChild(element('h3', 'Minerals'));
  out.appendChild(table('mineral-table', MINERAL_COLUMNS, result.minerals || [], null, result));
  out.appendChild(element('div', null, { id: 'features' }));
  if (mixturesAsked) out.appendChild(element('p', mixtureText(result.mixture), { id: 'mixture' }));
  out.appendChild(element('h3', 'Entries, best first (click one to see its features)'));
  const ranked = table('match-table', MATCH_COLUMNS, result.matches || [], (m) => ({ 'data-entry': String(m.entry) }));
  for (const row of ranked.querySelectorAll('tr[data-entry]')) {
    row.addEventListener('click', async () => {
      const number = Number(row.dataset.entry);
      state.featured = number;
      state.overlay.add(number);
      await openEntry(number);
      renderFeatures();
      drawFigure();
    });
  }
  out.appendChild(ranked);
  renderFeatures();
}

// A text table of wavelengths and reflectances read in the page, only to
// draw the unknown beside its matches; the ranking is the server's.
function readUnknown(text, name) {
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
  const order = wavelength.map((_, i) => i).sort((a, b) => wavelength[a] - wavelength[b]);
  const w = order.map((i) => (nanometres ? wavelength[i] / 1000 : wavelength[i]));
  const v = order.map((i) => (fraction ? values[i] * 100 : values[i]));
  return { name, wavelength: w, values: v, removed: continuumRemoved(w, v) };
}

function setUpMatch() {
  document.getElementById('match').addEventListener('submit', async (event) => {
    event.preventDefault();
    const out = document.getElementById('match-result');
    const files = [...document.getElementById('match-file').files];
    // The spectrum file is the one a .hdr or .wvl beside it describes.
    const file = files.find((f) => !/\.(hdr|wvl)$/i.test(f.name)) || files[0];
    if (!file) {
      out.textContent = 'Choose a spectrum file first.';
      return;
    }
    const top = document.getElementById('match-top').value || '10';
    const mixturesAsked = document.getElementById('match-mixtures').checked;
    const sensor = document.getElementById('match-sensor').value;
    // A sensor's first match makes the library at its bands, which takes
    // a while over a large library.
    out.textContent = sensor ? 'Matching (a sensor\'s first match takes longer)…' : 'Matching…';
    const query = `/api/match?top=${encodeURIComponent(top)}${mixturesAsked ? '&mixtures=1' : ''}` +
      `${sensor ? `&sensor=${encodeURIComponent(sensor)}` : ''}`;
    let response;
    if (files.length === 1) {
      response = await fetch(`${query}&name=${encodeURIComponent(file.name)}`, {
        method: 'POST', body: file, headers: { 'Content-Type': 'application/octet-stream' },
      });
    } else {
      // Several files (a library and its header) go together, one part
      // each; the browser writes the form's boundary.
      const form = new FormData();
      for (const f of files) form.append('file', f, f.name);
      response = await fetch(query, { method: 'POST', body: form });
    }
    const body = await response.json().catch(() => ({ error: `status ${response.status}` }));
    if (!response.ok) {
      out.textContent = `The server could not match it: ${body.error || response.status}`;
      return;
    }
    const result = Array.isArray(body) ? body[0] : body;
    if (result.error) {
      out.textContent = `The server could not match it: ${result.error}`;
      return;
    }
    state.match = result;
    // Only a spectrum file that is its own text can be drawn here.
    state.unknown = files.length === 1 ? readUnknown(await file.text(), file.name) : null;
    // The best three overlaid on the unknown, with the mixture's parts.
    state.overlay.clear();
    const best = (result.matches || []).slice(0, 3).map((row) => row.entry);
    const wanted = new Set([...best, ...((result.mixture && result.mixture.entries) || [])]);
    await Promise.all([...wanted].map((number) => loadEntry(number).catch((error) => cannotRead(number, error))));
    for (const number of best) if (state.entries.has(number)) state.overlay.add(number);
    state.featured = best.length ? best[0] : null;
    state.opened = null;
    document.getElementById('entry').hidden = true;
    renderMatch(result, mixturesAsked);
    document.body.dataset.matched = String(best.length);
    drawFigure();
  });
}

// --- start -------------------------------------------------------------------------

async function start() {
  setUpCatalogue();
  setUpFigure();
  setUpMatch();
  drawFigure();
  try {
    await loadPage(true);
  } catch (error) {
    document.getElementById('found').textContent = `The catalogue could not be read: ${error.message}`;
  }
  document.body.dataset.ready = '1';
}

start();
