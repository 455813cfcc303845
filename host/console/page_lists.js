// The look-up lists: insurance types, the items of one type, and the payroll items that
// can receive amounts.
import * as api from './api.js';
import { t } from './i18n.js';
import { Grid, el } from './grid.js';

const LISTS = [['types', 'listTypes'], ['items', 'listItems'], ['pay-items', 'listPayItems']];

export async function renderLists(view, ctx) {
  const which = LISTS.some(([l]) => l === ctx.params.get('list')) ? ctx.params.get('list') : 'types';
  const base = { source: ctx.source, lang: ctx.lang };
  const go = (q) => {
    if (ctx.source) q.source = ctx.source;
    ctx.navigate(`/lists?${new URLSearchParams(q)}`);
  };
  const tabs = el('div', { class: 'tabs', role: 'group', 'aria-label': t('navLists') },
    ...LISTS.map(([l, key]) => el('button', { type: 'button', id: `list-${l}`, 'aria-pressed': l === which ? 'true' : 'false',
      text: t(key), onclick: () => go({ list: l }) })));
  const body = el('div', { id: 'list-body' });
  view.replaceChildren(el('h2', { text: t('navLists') }), tabs, body);

  let query = { ...base, list: which };
  if (which === 'items') {
    const types = await api.get('list', { ...base, list: 'types' });
    const nameCol = types.table.columns.findIndex((c) => c.name.toLowerCase() === 'name');
    const names = types.table.rows.map((r) => String(r[nameCol]));
    const name = ctx.params.get('name') || names[0] || '';
    const sel = el('select', { id: 'list-type-name' }, ...names.map((n) => el('option', { value: n, text: n })));
    sel.value = name;
    sel.addEventListener('change', () => go({ list: 'items', name: sel.value }));
    body.append(el('div', { class: 'controls' }, el('div', {}, el('label', { for: 'list-type-name', text: t('insType') }), sel)));
    query = { ...query, name };
  }
  const answer = await api.get('list', query);
  new Grid(body, { columns: answer.table.columns, rows: answer.table.rows, caption: t(LISTS.find(([l]) => l === which)[1]), id: 'list-grid' });
  ctx.ready('lists');
}
