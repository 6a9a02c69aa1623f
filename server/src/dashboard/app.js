// The teacher's page: asks the server for the figures of the chosen records and shows them as
// charts and tables. Every text from the records goes in as text, never as markup.
'use strict';

const COLOURS = {
  attempts: 'rgb(31, 95, 168)',
  passes: 'rgb(27, 127, 59)',
  phase1: 'rgb(31, 95, 168)',
  phase2: 'rgb(240, 140, 30)',
  before: 'rgb(240, 140, 30)',
  after: 'rgb(120, 60, 170)',
};

let classes = [];
const charts = {};

// "1 child", "2 children".
function count(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function el(id) { return document.getElementById(id); }

function filterQuery() {
  const q = new URLSearchParams();
  if (el('from').value) q.set('from', el('from').value);
  if (el('to').value) q.set('to', el('to').value);
  if (el('school').value) q.set('school', el('school').value);
  const c = classes[Number(el('class').value)];
  if (el('class').value !== '' && c) {
    q.set('school', c.school);
    q.set('classNumber', String(c.classNumber));
    q.set('classLetter', c.classLetter);
  }
  return q.toString();
}

function seconds(ms, attempts) { return attempts ? Math.round(ms / attempts / 100) / 10 : null; }
function groupName(number, letter) { return `${number} ${letter}`; }
function shown(v) { return v === null || v === undefined ? '–' : String(v); }

// Direction marks typed into a record (a name, a school) cannot turn the text around them: a
// cell's parts each keep their own direction, and a list's entries lose the marks.
const DIRECTION_MARKS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
function plain(text) { return String(text).replace(DIRECTION_MARKS, ''); }
function cellText(v) { return Array.isArray(v) ? v.map(shown).join('') : shown(v); }

function fillSelect(select, items, label) {
  const keep = select.value;
  while (select.options.length > 1) select.remove(1);
  items.forEach(([value, text]) => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = plain(text);
    select.appendChild(o);
  });
  select.value = [...select.options].some((o) => o.value === keep) ? keep : '';
  select.setAttribute('aria-label', label);
}

function fillTable(table, rows) {
  const body = table.tBodies[0];
  body.replaceChildren();
  for (const row of rows) {
    const tr = document.createElement('tr');
    for (const [key, value, sortValue, cls] of row.cells) {
      const td = document.createElement('td');
      td.dataset.key = key;
      td.dataset.sort = sortValue === undefined ? cellText(value) : String(sortValue);
      if (Array.isArray(value)) {
        td.replaceChildren(...value.map((part) => {
          const b = document.createElement('bdi');
          b.textContent = shown(part);
          return b;
        }));
      } else {
        td.textContent = shown(value);
      }
      td.dir = 'auto';
      if (cls) td.className = cls;
      tr.appendChild(td);
    }
    for (const [k, v] of Object.entries(row.data || {})) tr.dataset[k] = v;
    body.appendChild(tr);
  }
  const sorted = table.querySelector('th[aria-sort]');
  if (sorted) sortTable(table, sorted, sorted.getAttribute('aria-sort'));
}

function sortTable(table, th, direction) {
  const index = [...th.parentNode.children].indexOf(th);
  const numeric = th.dataset.type === 'number';
  const rows = [...table.tBodies[0].rows];
  const value = (tr) => tr.cells[index].dataset.sort;
  rows.sort((a, b) => {
    let d;
    if (numeric) {
      const x = Number.parseFloat(value(a)), y = Number.parseFloat(value(b));
      d = (Number.isNaN(x) ? -Infinity : x) - (Number.isNaN(y) ? -Infinity : y);
    } else {
      d = value(a).localeCompare(value(b));
    }
    return direction === 'ascending' ? d : -d;
  });
  table.querySelectorAll('th').forEach((h) => h.removeAttribute('aria-sort'));
  th.setAttribute('aria-sort', direction);
  table.tBodies[0].append(...rows);
}

function chart(id, config) {
  if (typeof Chart === 'undefined') return;
  if (charts[id]) charts[id].destroy();
  config.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false },
    config.options || {});
  charts[id] = new Chart(el(id), config);
}

function bars(label, data, colour, extra) {
  return Object.assign({ label, data, backgroundColor: colour, borderWidth: 0 }, extra || {});
}

function render(d) {
  classes = d.classes;
  const schools = [...new Set(classes.map((c) => c.school))];
  fillSelect(el('school'), schools.map((s) => [s, s]), 'School');
  const school = el('school').value;
  fillSelect(el('class'), classes.map((c, i) => [i, c]).filter(([, c]) => !school || c.school === school)
    .map(([i, c]) => [String(i), `${c.school}: ${groupName(c.classNumber, c.classLetter)}`]), 'Class');

  el('total-children').textContent = d.totals.children;
  el('total-matches').textContent = d.totals.matches;
  el('total-attempts').textContent = d.totals.attempts;
  el('total-passes').textContent = d.totals.passes;

  fillTable(el('children'), d.children.map((c) => ({
    data: { id: c.id },
    cells: [
      ['name', c.name], ['id', c.id], ['group', [c.school, ': ', groupName(c.classNumber, c.classLetter)]],
      ['matches', c.matches], ['levelsTried', c.levelsTried], ['levelsPassed', c.levelsPassed],
      ['attempts', c.attempts], ['wins', c.wins],
      ['time', seconds(c.phase1Ms + c.phase2Ms, c.attempts)],
      ['stepsProposed', c.stepsProposed], ['stepsTaken', c.stepsTaken],
      ['moodBefore', c.moodBefore], ['moodAfter', c.moodAfter],
    ],
  })));

  const levelNumbers = d.levels.map((l) => l.level);
  const head = el('matrix').tHead.rows[0];
  while (head.cells.length > 1) head.deleteCell(1);
  for (const n of levelNumbers) {
    const th = document.createElement('th');
    th.textContent = `Level ${n}`;
    head.appendChild(th);
  }
  fillTable(el('matrix'), d.children.map((c) => ({
    data: { id: c.id },
    cells: [['name', c.name]].concat(levelNumbers.map((n) => {
      const l = c.levels.find((x) => x.level === n);
      if (!l) return [`level${n}`, '', ''];
      const text = l.attemptsToFirstPass ? `${l.attempts} ✓${l.attemptsToFirstPass}` : String(l.attempts);
      return [`level${n}`, text, l.attempts, l.attemptsToFirstPass ? 'passed' : ''];
    })),
  })));

  fillTable(el('levels'), d.levels.map((l) => ({
    data: { level: l.level },
    cells: [
      ['level', l.level], ['childrenTried', l.childrenTried], ['childrenPassed', l.childrenPassed],
      ['attemptsToPass', l.attemptsToPass], ['attempts', l.attempts],
      ['time', seconds(l.phase1Ms + l.phase2Ms, l.attempts)],
      ['stepsProposed', l.stepsProposed], ['stepsTaken', l.stepsTaken],
    ],
  })));

  fillTable(el('schools'), d.schools.map((g) => ({
    data: { school: g.school },
    cells: [
      ['school', g.school], ['children', g.children], ['matches', g.matches],
      ['attempts', g.attempts], ['passes', g.passes],
      ['time', seconds(g.phase1Ms + g.phase2Ms, g.attempts)],
      ['moodBefore', g.moodBefore], ['moodAfter', g.moodAfter],
    ],
  })));

  fillTable(el('groups'), d.groups.map((g) => ({
    cells: [
      ['school', g.school], ['group', groupName(g.classNumber, g.classLetter)],
      ['children', g.children], ['matches', g.matches], ['attempts', g.attempts],
      ['passes', g.passes], ['moodBefore', g.moodBefore], ['moodAfter', g.moodAfter],
    ],
  })));

  const levelLabels = levelNumbers.map((n) => `Level ${n}`);
  chart('chart-attempts', {
    type: 'bar',
    data: { labels: levelLabels, datasets: [
      bars('Attempts', d.levels.map((l) => l.attempts), COLOURS.attempts),
      bars('Won', d.levels.map((l) => l.passes), COLOURS.passes),
    ] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
  chart('chart-time', {
    type: 'bar',
    data: { labels: levelLabels, datasets: [
      bars('Building the program', d.levels.map((l) => seconds(l.phase1Ms, l.attempts)), COLOURS.phase1),
      bars('Running it', d.levels.map((l) => seconds(l.phase2Ms, l.attempts)), COLOURS.phase2),
    ] },
    options: { scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true } } },
  });
  const moods = [...new Set(Object.keys(d.moodsBefore).concat(Object.keys(d.moodsAfter)))]
    .map(Number).sort((a, b) => a - b);
  chart('chart-moods', {
    type: 'bar',
    data: { labels: moods.map((m) => `Mood ${m}`), datasets: [
      bars('Before', moods.map((m) => d.moodsBefore[m] || 0), COLOURS.before),
      bars('After', moods.map((m) => d.moodsAfter[m] || 0), COLOURS.after),
    ] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
  let passed = 0;
  chart('chart-days', {
    type: 'line',
    data: { labels: d.days.map((x) => x.day), datasets: [
      { label: 'Levels played', data: d.days.map((x) => x.attempts), borderColor: COLOURS.attempts,
        backgroundColor: COLOURS.attempts, pointRadius: 5 },
      { label: 'Levels passed so far', data: d.days.map((x) => (passed += x.firstPasses)),
        borderColor: COLOURS.passes, backgroundColor: COLOURS.passes, pointRadius: 5 },
    ] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });

  const q = filterQuery();
  // Every download link gets the filter: its data-base and the query.
  document.querySelectorAll('.downloads a[data-base]').forEach((a) => {
    a.href = `${a.dataset.base}${q ? `?${q}` : ''}`;
  });
}

async function load() {
  const status = el('status');
  status.className = 'status';
  status.textContent = 'Loading…';
  try {
    const r = await fetch(`/dashboard/api/summary?${filterQuery()}`, { credentials: 'same-origin' });
    if (r.status === 401) {
      window.location.assign('/dashboard/login');
      return;
    }
    const d = await r.json();
    if (!r.ok) throw new Error(d.error || `answer ${r.status}`);
    render(d);
    status.textContent = `${count(d.totals.children, 'child', 'children')}, ${count(d.totals.attempts, 'level', 'levels')} played.`;
    document.body.dataset.loaded = 'yes';
  } catch (e) {
    status.className = 'status error';
    status.textContent = `Could not load the figures: ${e.message}`;
  }
}

document.addEventListener('DOMContentLoaded', () => {
  for (const id of ['from', 'to', 'school', 'class']) el(id).addEventListener('change', () => {
    if (id === 'school') el('class').value = '';
    load();
  });
  el('clear').addEventListener('click', () => {
    for (const id of ['from', 'to', 'school', 'class']) el(id).value = '';
    load();
  });
  document.querySelectorAll('table.sortable th').forEach((th) => {
    const sort = () => {
      const next = th.getAttribute('aria-sort') === 'ascending' ? 'descending' : 'ascending';
      sortTable(th.closest('table'), th, next);
    };
    th.tabIndex = 0;
    th.addEventListener('click', sort);
    th.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        sort();
      }
    });
  });
  load();
});
