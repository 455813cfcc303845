// The payroll statements: a builder, a payroll class and a saved filter chosen from lists;
// the statement as the server builds it, to read and copy; and its rows, run with a row
// limit, with columns that can be hidden and a row that can be read vertically.
import * as api from './api.js';
import { t } from './i18n.js';
import { Grid, el } from './grid.js';

const BUILDERS = [['tax-emp', 'builderTaxEmp'], ['tax-emp-sorted', 'builderTaxEmpSorted'],
  ['pay-emp', 'builderPayEmp'], ['pay-data', 'builderPayData']];
const KEYWORDS = /^(select|from|where|and|or|not|in|on|join|inner|left|right|full|cross|outer|group|order|by|as|case|when|then|else|end|is|null|exists|union|all|distinct|top|having|into|like|between|isnull|convert)$/i;

// Clauses that begin a line of the formatted statement, and those indented under them.
const CLAUSE = /^(select|from|where|group\s+by|order\s+by|having|union(\s+all)?)$/i;
const JOIN = /^((left|right|full)(\s+outer)?\s+join|inner\s+join|cross\s+join|join|and|or)$/i;

// The statement to read: a line per clause and join (line breaks and spaces only; texts in
// quotes and brackets are left whole), with its keywords marked, built from text nodes.
function formatted(sql, asSent) {
  const code = el('code');
  const text = sql.replace(/\r\n/g, '\n');
  // Literals, quoted names, multi-word keywords, words, and everything else.
  const parts = text.match(/'(?:[^']|'')*'|"[^"]*"|\[[^\]]*\]|\b(?:(?:left|right|full)(?:\s+outer)?\s+join|inner\s+join|cross\s+join|group\s+by|order\s+by|union\s+all)\b|\b[A-Za-z_]+\b|[^'"\[A-Za-z_]+|./gi) || [];
  let depth = 0;
  const put = (node) => code.append(node);
  for (const part of parts) {
    if (!asSent && /^[^'"\[]/.test(part)) depth += (part.match(/\(/g) || []).length - (part.match(/\)/g) || []).length;
    const clause = CLAUSE.test(part), join = JOIN.test(part);
    if (!asSent && (clause || join) && depth <= 1) {
      // A new line, its blanks before it dropped.
      const last = code.lastChild;
      if (last && last.nodeType === Node.TEXT_NODE) last.textContent = last.textContent.replace(/[ \t]+$/, '');
      if (code.childNodes.length) put(document.createTextNode('\n' + '    '.repeat(depth) + (join ? '  ' : '')));
    }
    if (KEYWORDS.test(part.split(/\s+/)[0])) {
      put(el('span', { class: 'kw', text: part }));
    } else {
      put(document.createTextNode(part));
    }
  }
  return code;
}

export async function renderStatements(view, ctx) {
  const p = ctx.params;
  const base = { source: ctx.source, lang: ctx.lang };
  const [classes, filters] = await Promise.all([
    api.get('list', { ...base, list: 'classes' }), api.get('list', { ...base, list: 'filters' })]);
  const builder = BUILDERS.some(([b]) => b === p.get('builder')) ? p.get('builder') : 'tax-emp';
  const builderSel = el('select', { id: 'statement-builder' }, ...BUILDERS.map(([b, k]) => el('option', { value: b, text: t(k) })));
  builderSel.value = builder;
  const classSel = el('select', { id: 'statement-class' },
    ...classes.table.rows.map((r) => el('option', { value: String(r[0]), text: `${r[0]} — ${r[1]}` })));
  if (p.get('class')) classSel.value = p.get('class');
  const filterSel = el('select', { id: 'statement-filter' }, el('option', { value: '0', text: t('noFilter') }),
    ...filters.table.rows.map((r) => el('option', { value: String(r[0]), text: String(r[1]) })));
  filterSel.value = p.get('filter') || '0';
  const limit = el('input', { id: 'statement-limit', type: 'number', min: '1', max: '10000', value: p.get('limit') || '100' });
  const showBtn = el('button', { type: 'submit', class: 'primary', id: 'statement-show', text: t('showStatement') });
  const runBtn = el('button', { type: 'button', id: 'statement-run', text: t('run') });
  const form = el('form', { class: 'controls', id: 'statement-form' },
    el('div', {}, el('label', { for: 'statement-builder', text: t('builder') }), builderSel),
    el('div', {}, el('label', { for: 'statement-class', text: t('payClass') }), classSel),
    el('div', {}, el('label', { for: 'statement-filter', text: t('filter') }), filterSel),
    el('div', {}, el('label', { for: 'statement-limit', text: t('rowLimit') }), limit),
    el('div', { class: 'actions' }, showBtn, runBtn));
  const out = el('div', { id: 'statement-out' });
  view.replaceChildren(el('h2', { text: t('navStatements') }), form, out);

  const remember = () => {
    const q = { builder: builderSel.value, class: classSel.value, filter: filterSel.value, limit: limit.value };
    if (ctx.source) q.source = ctx.source;
    ctx.replace(`/statements?${new URLSearchParams(q)}`);
  };
  const build = async (run) => {
    remember();
    delete document.body.dataset.ready;
    out.replaceChildren(el('p', { class: 'muted', role: 'status', text: t('loading') }));
    let answer;
    try {
      answer = await api.post('statement', { ...base, builder: builderSel.value, class: classSel.value,
        filter: filterSel.value, limit: limit.value, run });
    } catch (err) {
      out.replaceChildren(el('p', { class: 'error', role: 'alert', id: 'statement-error', text: t('failed') + err.message }));
      ctx.ready('statements');
      return;
    }
    const copied = el('span', { role: 'status', class: 'muted' });
    const copy = el('button', { type: 'button', id: 'statement-copy', text: t('copy') });
    copy.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(answer.sql);
      } catch {
        const range = document.createRange();
        range.selectNodeContents(pre);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }
      copied.textContent = t('copied');
    });
    const pre = el('pre', { id: 'statement-sql', class: 'sql', tabindex: '0', 'aria-label': t('statement') }, formatted(answer.sql, false));
    const exact = el('input', { type: 'checkbox', id: 'statement-as-sent' });
    exact.addEventListener('change', () => pre.replaceChildren(formatted(answer.sql, exact.checked)));
    out.replaceChildren(el('h3', { text: t('statement') }),
      el('div', { class: 'actions' }, copy, copied,
        el('span', { class: 'check' }, exact, el('label', { for: 'statement-as-sent', text: t('asSent') }))), pre);
    if (answer.table) {
      const detail = el('section', { id: 'row-detail', class: 'card', hidden: true, 'aria-label': t('rowDetail') });
      out.append(el('h3', { text: t('result') }),
        el('p', { id: 'statement-count', 'data-total': answer.total, text: t('resultCount', answer.table.rows.length, answer.total) }),
        el('p', { class: 'muted', text: t('rowHint') }));
      const grid = new Grid(out, { columns: answer.table.columns, rows: answer.table.rows, caption: t('result'), id: 'statement-grid',
        onRow: (r) => {
          const close = el('button', { type: 'button', text: t('close'), onclick: () => { detail.hidden = true; } });
          detail.replaceChildren(el('h4', { text: `${t('rowDetail')} ${r + 1}` }), grid.vertical(r), close);
          detail.hidden = false;
          close.focus();
        } });
      out.append(detail);
    }
    ctx.ready('statements');
  };
  form.addEventListener('submit', (e) => { e.preventDefault(); build(false); });
  runBtn.addEventListener('click', () => build(true));
  await build(p.get('run') === '1');
}
