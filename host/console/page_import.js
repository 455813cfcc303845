// The import preview: the rows of one import type, year and period, with the employees'
// names, the count of employees, the totals per insurance type and item as numbers and as
// a bar chart, and the rows as a CSV file.
import * as api from './api.js';
import { t, formatTotal } from './i18n.js';
import { Grid, el } from './grid.js';

function column(columns, name) {
  return columns.findIndex((c) => c.name.toLowerCase() === name.toLowerCase());
}

// One copy of each repeated text (ids, insurance types and items recur on many rows): the
// parsed answer holds a string per cell, which for 200,000 rows is most of the page's memory.
function intern(rows, width) {
  for (let i = 0; i < width; ++i) {
    if (!rows.length || typeof rows[0][i] !== 'string') continue;
    const seen = new Map();
    for (const r of rows) {
      const v = r[i];
      if (typeof v !== 'string') continue;
      const had = seen.get(v);
      if (had === undefined) seen.set(v, v); else r[i] = had;
    }
  }
}

function options(select, values, chosen) {
  // A value of the address that the list lacks (a year without periods) is still shown.
  if (chosen && !values.some(([v]) => v === String(chosen))) values = [[String(chosen), String(chosen)], ...values];
  select.replaceChildren(...values.map(([v, label]) => el('option', { value: v, text: label })));
  if (chosen !== null && chosen !== undefined) select.value = String(chosen);
}

// Sums of income, outcome and their difference, per key of `keyOf` (in first-seen order).
function sums(rows, keyOf, cols) {
  const groups = new Map();
  for (const r of rows) {
    const k = keyOf(r);
    let g = groups.get(k);
    if (!g) { g = [0, 0, 0]; groups.set(k, g); }
    g[0] += r[cols.income] || 0;
    g[1] += r[cols.outcome] || 0;
    g[2] += r[cols.inOut] || 0;
  }
  return groups;
}

function totalsTable(id, caption, groups) {
  const body = el('tbody');
  for (const [k, g] of groups) {
    body.append(el('tr', { 'data-group': k },
      el('th', { scope: 'row', text: k }),
      el('td', { class: 'num', 'data-col': 'income', text: formatTotal(g[0]) }),
      el('td', { class: 'num', 'data-col': 'outcome', text: formatTotal(g[1]) }),
      el('td', { class: 'num', 'data-col': 'inout', text: formatTotal(g[2]) })));
  }
  return el('table', { class: 'totals', id },
    el('caption', { text: caption }),
    el('thead', {}, el('tr', {},
      el('th', { scope: 'col', text: t('group') }), el('th', { scope: 'col', class: 'num', text: t('income') }),
      el('th', { scope: 'col', class: 'num', text: t('outcome') }), el('th', { scope: 'col', class: 'num', text: t('inOut') }))),
    body);
}

function drawChart(canvas, groups) {
  if (!window.Chart) return;
  const labels = [...groups.keys()];
  const data = (i) => labels.map((k) => Math.round(groups.get(k)[i] * 100) / 100);
  // Colours with a contrast of at least 3:1 on white, told apart by pattern of order too.
  new window.Chart(canvas, {
    type: 'bar',
    data: {
      labels,
      datasets: [
        { label: t('income'), data: data(0), backgroundColor: '#1f5f8b' },
        { label: t('outcome'), data: data(1), backgroundColor: '#b5412a' },
        { label: t('inOut'), data: data(2), backgroundColor: '#3d7a3a' },
      ],
    },
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      plugins: { legend: { position: 'bottom' } },
      scales: { y: { beginAtZero: true } },
    },
  });
}

export async function renderImport(view, ctx) {
  const p = ctx.params;
  let type = p.get('type') || '1';
  let year = p.get('year');
  let period = p.get('period');
  const base = { source: ctx.source, lang: ctx.lang };
  const [years, periods] = await Promise.all([
    api.get('list', { ...base, list: 'years' }),
    api.get('list', { ...base, list: 'periods' }),
  ]);
  if (!year || !period) {
    const latest = await api.get('latest', base);
    year = year || (latest.year !== null ? String(latest.year) : String(years.table.rows.at(-1)?.[0] ?? ''));
    period = period || (latest.period !== null ? String(latest.period) : String(periods.table.rows.at(-1)?.[0] ?? ''));
    ctx.replace(`/import?${new URLSearchParams({ ...(ctx.source ? { source: ctx.source } : {}), type, year, period })}`);
  }

  const typeSel = el('select', { id: 'import-type', name: 'type' });
  options(typeSel, [['1', t('type1')], ['2', t('type2')], ['3', t('type3')]], type);
  const yearSel = el('select', { id: 'import-year', name: 'year' });
  options(yearSel, years.table.rows.map((r) => [String(r[0]), String(r[0])]), year);
  const periodSel = el('select', { id: 'import-period', name: 'period' });
  options(periodSel, periods.table.rows.map((r) => [String(r[0]), String(r[0])]), period);
  const download = el('button', { type: 'button', id: 'import-download', text: t('download') });
  const form = el('form', { class: 'controls', id: 'import-form' },
    el('div', {}, el('label', { for: 'import-type', text: t('importType') }), typeSel),
    el('div', {}, el('label', { for: 'import-year', text: t('year') }), yearSel),
    el('div', {}, el('label', { for: 'import-period', text: t('period') }), periodSel),
    el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('show') }), download));
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const q = { type: typeSel.value, year: yearSel.value, period: periodSel.value };
    if (ctx.source) q.source = ctx.source;
    ctx.navigate(`/import?${new URLSearchParams(q)}`);
  });
  const query = { ...base, type, year, period };
  const status = el('div', { id: 'import-status', role: 'status' });
  download.addEventListener('click', async () => {
    try {
      const blob = await api.getBlob('import.csv', query);
      const a = el('a', { href: URL.createObjectURL(blob), download: `import-${type}-${year}-${period}.csv` });
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    } catch (err) {
      status.replaceChildren(el('p', { class: 'error', role: 'alert', text: t('failed') + err.message }));
    }
  });
  const results = el('div', { id: 'import-results' });
  view.replaceChildren(el('h2', { text: t('navImport') }), form, status, results);

  let answer;
  try {
    answer = await api.get('import', query);
  } catch (err) {
    if (err.status === 401) throw err;
    // The component's own report (or the server's refusal), as it was given.
    results.append(el('p', { class: 'error', role: 'alert', id: 'import-error', text: err.message }));
    ctx.ready('import');
    return;
  }
  const columns = answer.table.columns.map((c) => ({ ...c }));
  const rows = answer.table.rows;
  intern(rows, columns.length);
  if (answer.message) {
    results.append(el('p', { class: 'notice', id: 'import-message', text: answer.message }));
    ctx.ready('import');
    return;
  }
  const cols = {
    emp: column(columns, 'empID'), type: column(columns, 'InsName'), item: column(columns, 'InsItem'),
    income: column(columns, 'fIncome'), outcome: column(columns, 'fOutcome'), inOut: column(columns, 'fInOut'),
  };
  const employees = new Set(rows.map((r) => r[cols.emp])).size;
  const all = sums(rows, () => t('all'), cols);
  const summary = el('section', { class: 'summary', 'aria-label': t('totals') },
    el('p', {}, el('span', { text: `${t('employees')}: ` }),
      el('strong', { id: 'employee-count', 'data-count': employees, text: String(employees) }),
      el('span', { text: ` · ${t('rows')}: ` }),
      el('strong', { id: 'row-total', 'data-count': rows.length, text: String(rows.length) })));
  const tables = el('div', { class: 'totals-box' }, totalsTable('totals-all', t('totals'), all));
  let byType = null;
  if (cols.type >= 0) {
    byType = sums(rows, (r) => r[cols.type], cols);
    tables.append(totalsTable('totals-type', t('byType'), byType));
  }
  if (cols.item >= 0) {
    tables.append(totalsTable('totals-item', t('byItem'), sums(rows, (r) => `${r[cols.type]} / ${r[cols.item]}`, cols)));
  }
  const canvas = el('canvas', { id: 'import-chart', role: 'img', 'aria-label': t('chart') });
  const chartBox = el('figure', { class: 'chart' }, canvas, el('figcaption', { text: t('chart') }));
  summary.append(tables, chartBox);
  results.append(summary);

  // The employee's name beside the id, where the database has it.
  if (cols.emp >= 0) {
    const names = answer.names || {};
    for (const r of rows) r.splice(cols.emp + 1, 0, names[r[cols.emp]] ?? null);
    columns.splice(cols.emp + 1, 0, { name: t('name'), type: 202 });
  }
  new Grid(results, { columns, rows, caption: t('navImport'), id: 'import-grid' });
  drawChart(canvas, byType || all);
  ctx.ready('import');
}
