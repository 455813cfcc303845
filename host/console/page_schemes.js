// The import filter schemes: the list per import type, a scheme's entries, saving a scheme
// from key and value rows, and deleting one after a confirmation. They are the records the
// `schemes` verbs read and write.
import * as api from './api.js';
import { t } from './i18n.js';
import { el } from './grid.js';

function confirmDialog(text) {
  const dialog = document.getElementById('confirm');
  document.getElementById('confirm-text').textContent = text;
  return new Promise((resolve) => {
    const yes = document.getElementById('confirm-yes');
    const no = document.getElementById('confirm-no');
    const done = (v) => {
      yes.removeEventListener('click', onYes);
      no.removeEventListener('click', onNo);
      dialog.removeEventListener('cancel', onNo);
      dialog.close();
      resolve(v);
    };
    const onYes = () => done(true);
    const onNo = () => done(false);
    yes.addEventListener('click', onYes);
    no.addEventListener('click', onNo);
    dialog.addEventListener('cancel', onNo);
    dialog.showModal();
    no.focus();
  });
}

export async function renderSchemes(view, ctx) {
  const importType = ctx.params.get('importType') || '0';
  const base = { source: ctx.source, lang: ctx.lang };
  const status = el('div', { id: 'scheme-status', role: 'status' });
  const say = (text, error = false) =>
    status.replaceChildren(el('p', { class: error ? 'error' : 'notice', role: error ? 'alert' : null, text }));

  const typeSel = el('select', { id: 'scheme-import-type' });
  typeSel.append(el('option', { value: '0', text: t('anyType') }));
  for (const n of ['1', '2', '3']) typeSel.append(el('option', { value: n, text: t(`type${n}`) }));
  typeSel.value = importType;
  typeSel.addEventListener('change', () => {
    const q = { importType: typeSel.value };
    if (ctx.source) q.source = ctx.source;
    ctx.navigate(`/schemes?${new URLSearchParams(q)}`);
  });

  const list = el('ul', { id: 'scheme-list', class: 'plain-list' });
  const detail = el('section', { id: 'scheme-detail', 'aria-live': 'polite' });

  // The form: a name and rows of key and value.
  const nameInput = el('input', { id: 'scheme-name', type: 'text', required: true, maxlength: '200' });
  const rowsBox = el('div', { id: 'scheme-rows' });
  let rowNumber = 0;
  const addRow = (key = '', value = '') => {
    const n = ++rowNumber;
    const k = el('input', { type: 'text', id: `scheme-key-${n}`, class: 'scheme-key', value: key });
    const v = el('input', { type: 'text', id: `scheme-value-${n}`, class: 'scheme-value', value });
    const remove = el('button', { type: 'button', class: 'small', 'aria-label': `${t('removeRow')} ${n}`, text: '×' });
    const row = el('div', { class: 'kv-row' },
      el('label', { for: k.id, class: 'visually-hidden', text: `${t('key')} ${n}` }), k,
      el('label', { for: v.id, class: 'visually-hidden', text: `${t('value')} ${n}` }), v, remove);
    remove.addEventListener('click', () => row.remove());
    rowsBox.append(row);
    return k;
  };
  const fillForm = (name, entries) => {
    nameInput.value = name;
    rowsBox.replaceChildren();
    for (const [k, v] of entries) addRow(k, v);
    if (!entries.length) addRow();
  };
  fillForm('', importType !== '0' ? [['importType', importType]] : []);
  const form = el('form', { id: 'scheme-form', class: 'card' },
    el('h3', { text: t('newScheme') }),
    el('label', { for: 'scheme-name', text: t('schemeName') }), nameInput,
    el('div', { class: 'kv-head', 'aria-hidden': 'true' }, el('span', { text: t('key') }), el('span', { text: t('value') })),
    rowsBox,
    el('div', { class: 'actions' },
      el('button', { type: 'button', id: 'scheme-add-row', text: t('addRow'), onclick: () => addRow().focus() }),
      el('button', { type: 'submit', class: 'primary', id: 'scheme-save', text: t('save') })));

  const showScheme = async (name) => {
    const answer = await api.get('scheme', { ...base, name });
    const body = el('tbody');
    for (const [k, v] of answer.entries) body.append(el('tr', {}, el('th', { scope: 'row', text: k }), el('td', { text: v })));
    const del = el('button', { type: 'button', class: 'danger', id: 'scheme-delete', text: t('delete') });
    del.addEventListener('click', async () => {
      if (!(await confirmDialog(t('confirmDelete', name)))) return;
      try {
        const r = await api.post('scheme/delete', { ...base, name });
        if (r.deleted) say(t('deleted', name)); else say(t('notDeleted'), true);
        detail.replaceChildren();
        await loadList();
        ctx.ready('schemes');
      } catch (err) {
        say(t('failed') + err.message, true);
      }
    });
    detail.replaceChildren(el('h3', { text: `${t('entries')}: ${name}` }),
      el('table', { class: 'kv', id: 'scheme-entries' },
        el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: t('key') }), el('th', { scope: 'col', text: t('value') }))),
        body),
      el('div', { class: 'actions' }, del));
    fillForm(name, answer.entries);
    ctx.ready('schemes');
  };

  const loadList = async () => {
    const answer = await api.get('schemes', { ...base, importType });
    list.replaceChildren(...answer.names.map((name) => el('li', {},
      el('button', { type: 'button', class: 'link', 'data-scheme': name, text: name,
        onclick: () => showScheme(name).catch((err) => say(t('failed') + err.message, true)) }))));
    if (!answer.names.length) list.append(el('li', { class: 'muted', text: t('noSchemes') }));
  };

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const name = nameInput.value;
    const entries = [...rowsBox.querySelectorAll('.kv-row')]
      .map((r) => [r.querySelector('.scheme-key').value, r.querySelector('.scheme-value').value])
      .filter(([k]) => k.trim() !== '');
    try {
      const r = await api.post('scheme/save', { ...base, name, entries });
      if (r.saved) say(t('saved', name)); else say(t('notSaved'), true);
      await loadList();
      await showScheme(name);
    } catch (err) {
      say(t('failed') + err.message, true);
    }
  });

  view.replaceChildren(el('h2', { text: t('navSchemes') }),
    el('div', { class: 'controls' }, el('div', {}, el('label', { for: 'scheme-import-type', text: t('schemesFor') }), typeSel)),
    status,
    el('div', { class: 'two-columns' },
      el('section', { 'aria-label': t('schemeList') }, el('h3', { text: t('schemeList') }), list, detail),
      form));
  await loadList();
  ctx.ready('schemes');
}
