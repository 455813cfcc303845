// A table of many rows that stays quick: only the rows in view are in the page (virtual
// rows), columns sort by a click or Enter on their heading, a search box keeps the rows
// that hold its text, columns can be hidden, and a row can be shown vertically.
import { t, formatNumber } from './i18n.js';

const ROW_HEIGHT = 28;      // px; the same as `.grid td` in console.css
const OVERSCAN = 10;        // rows drawn beyond each edge of the view

// ADO types whose values are amounts: shown with two decimals at least.
const FRACTION_TYPES = new Set([4, 5, 6, 14, 131, 139]);
const NUMBER_TYPES = new Set([2, 3, 4, 5, 6, 14, 16, 17, 18, 19, 20, 21, 131, 139]);

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}
export { el };

// columns: [{name, type, label?}], rows: arrays of values.
export class Grid {
  constructor(container, { columns, rows, caption, id = 'grid', onRow = null }) {
    this.columns = columns;
    this.rows = rows;
    this.id = id;
    this.hidden = new Set();
    this.sortColumn = -1;
    this.sortDown = false;
    this.query = '';
    this.onRow = onRow;
    this.order = rows.map((_, i) => i);
    this.view = this.order;
    this.numeric = columns.map((c, i) =>
      NUMBER_TYPES.has(c.type) || (rows.length > 0 && rows.every((r) => r[i] === null || typeof r[i] === 'number')));
    this.fraction = columns.map((c) => FRACTION_TYPES.has(c.type));

    this.search = el('input', { type: 'search', id: `${id}-search`, class: 'grid-search',
      'aria-controls': `${id}-table` });
    const searchLabel = el('label', { for: `${id}-search`, text: t('search') });
    let timer = 0;
    this.search.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => this.setQuery(this.search.value), 150);
    });
    this.count = el('span', { class: 'grid-count', id: `${id}-count`, role: 'status' });
    this.chooser = this.makeChooser();
    const tools = el('div', { class: 'grid-tools' }, searchLabel, this.search, this.chooser, this.count);

    this.table = el('table', { class: 'grid', id: `${id}-table`, 'aria-rowcount': rows.length + 1 });
    if (caption) this.table.append(el('caption', { class: 'visually-hidden', text: caption }));
    this.thead = el('thead');
    this.tbody = el('tbody');
    this.table.append(this.thead, this.tbody);
    this.scroller = el('div', { class: 'grid-scroll', tabindex: '0', role: 'region',
      'aria-label': caption || t('rows') }, this.table);
    this.scroller.addEventListener('scroll', () => this.schedule());
    this.root = el('div', { class: 'grid-box' }, tools, this.scroller);
    container.append(this.root);
    this.renderHead();
    this.refresh();
    new ResizeObserver(() => this.schedule()).observe(this.scroller);
  }

  makeChooser() {
    const list = el('div', { class: 'chooser-list' });
    this.columns.forEach((c, i) => {
      const box = el('input', { type: 'checkbox', id: `${this.id}-col-${i}`, checked: true });
      box.addEventListener('change', () => {
        if (box.checked) this.hidden.delete(i); else this.hidden.add(i);
        this.renderHead();
        this.render();
      });
      list.append(el('div', {}, box, el('label', { for: `${this.id}-col-${i}`, text: c.label || c.name })));
    });
    return el('details', { class: 'chooser' }, el('summary', { text: t('columns') }), list);
  }

  visibleColumns() {
    return this.columns.map((_, i) => i).filter((i) => !this.hidden.has(i));
  }

  renderHead() {
    const tr = el('tr', { 'aria-rowindex': 1 });
    for (const i of this.visibleColumns()) {
      const c = this.columns[i];
      const sorted = this.sortColumn === i ? (this.sortDown ? 'descending' : 'ascending') : 'none';
      const button = el('button', { type: 'button', class: 'sort', text: c.label || c.name,
        onclick: () => this.sortBy(i) });
      tr.append(el('th', { scope: 'col', 'aria-sort': sorted, class: this.numeric[i] ? 'num' : '' }, button));
    }
    this.thead.replaceChildren(tr);
  }

  sortBy(i) {
    if (this.sortColumn === i) this.sortDown = !this.sortDown;
    else { this.sortColumn = i; this.sortDown = false; }
    const rows = this.rows;
    const dir = this.sortDown ? -1 : 1;
    if (this.numeric[i]) {
      this.order.sort((a, b) => {
        const x = rows[a][i], y = rows[b][i];
        if (x === y) return a - b;
        if (x === null) return 1;
        if (y === null) return -1;
        return (x < y ? -1 : 1) * dir;
      });
    } else {
      const collator = new Intl.Collator(undefined, { numeric: true });
      const keys = rows.map((r) => (r[i] === null ? '' : String(r[i])));
      this.order.sort((a, b) => collator.compare(keys[a], keys[b]) * dir || a - b);
    }
    this.renderHead();
    this.refresh();
    this.thead.querySelectorAll('button')[this.visibleColumns().indexOf(i)]?.focus();
  }

  setQuery(q) {
    this.query = q.trim().toLowerCase();
    this.refresh();
  }

  refresh() {
    const q = this.query;
    if (!q) {
      this.view = this.order;
    } else {
      const rows = this.rows;
      this.view = this.order.filter((r) => rows[r].some((v) => v !== null && String(v).toLowerCase().includes(q)));
    }
    this.count.textContent = t('rowCount', this.view.length, this.rows.length);
    this.count.dataset.count = String(this.view.length);
    this.scroller.scrollTop = 0;
    this.version = (this.version || 0) + 1;
    this.render();
  }

  schedule() {
    if (this.pending) return;
    this.pending = requestAnimationFrame(() => { this.pending = 0; this.render(); });
  }

  cellText(i, v) {
    if (v === null || v === undefined) return '';
    if (typeof v === 'number') return this.fraction[i] ? formatNumber(v) : String(v);
    return String(v);
  }

  render() {
    const total = this.view.length;
    const height = this.scroller.clientHeight || 400;
    const first = Math.max(0, Math.floor(this.scroller.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(total, Math.ceil((this.scroller.scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
    const cols = this.visibleColumns();
    // Nothing to do when the same rows and columns are drawn already.
    const drawn = `${this.version}:${first}:${last}:${cols.join(',')}`;
    if (drawn === this.drawn) return;
    this.drawn = drawn;
    const frag = document.createDocumentFragment();
    const spacer = (n) => {
      const tr = el('tr', { class: 'spacer', 'aria-hidden': 'true' });
      const td = el('td', { colspan: cols.length || 1 });
      td.style.height = `${n * ROW_HEIGHT}px`;
      tr.append(td);
      return tr;
    };
    if (first > 0) frag.append(spacer(first));
    for (let k = first; k < last; ++k) {
      const r = this.view[k];
      const row = this.rows[r];
      const tr = el('tr', { 'aria-rowindex': k + 2, 'data-row': r });
      if (this.onRow) {
        tr.tabIndex = 0;
        tr.addEventListener('click', () => this.onRow(r));
        tr.addEventListener('keydown', (e) => { if (e.key === 'Enter') this.onRow(r); });
      }
      for (const i of cols) {
        tr.append(el('td', { class: this.numeric[i] ? 'num' : '', text: this.cellText(i, row[i]) }));
      }
      frag.append(tr);
    }
    if (last < total) frag.append(spacer(total - last));
    this.tbody.replaceChildren(frag);
  }

  // The row as a list of column and value, for wide rows.
  vertical(r) {
    const dl = el('dl', { class: 'vertical' });
    this.columns.forEach((c, i) => {
      dl.append(el('dt', { text: c.label || c.name }), el('dd', { text: this.cellText(i, this.rows[r][i]) }));
    });
    return dl;
  }
}
