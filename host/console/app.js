// The console's shell: sign-in, the page header (pages, data source, language) and the
// router. Every page has an address of its own that can be bookmarked or sent on, such
// as /import?type=3&year=2026&period=11.
import * as api from './api.js';
import { t, lang, setLang, htmlLang, LANGUAGES } from './i18n.js';
import { el } from './grid.js';
import { renderImport } from './page_import.js';
import { renderSchemes } from './page_schemes.js';
import { renderLists } from './page_lists.js';
import { renderStatements } from './page_statements.js';

const PAGES = { import: renderImport, schemes: renderSchemes, lists: renderLists, statements: renderStatements };
const view = document.getElementById('view');
const state = { sources: [], local: false, signedIn: false };

// Marks the page as shown, with the time since its load began (read by tests and benchmarks).
function ready(name) {
  document.body.dataset.readyAt = String(Math.round(performance.now()));
  document.body.dataset.ready = name;
}

// What every page is given.
function context() {
  const params = new URLSearchParams(location.search);
  const source = Number(params.get('source') || 0);
  return {
    params,
    source: Number.isInteger(source) && source >= 0 ? source : 0,
    lang: lang(),
    navigate,
    ready,
    replace(url) { history.replaceState(null, '', url); },
  };
}

export function navigate(url) {
  history.pushState(null, '', url);
  route();
}

function applyTexts() {
  document.documentElement.lang = htmlLang();
  document.title = t('title');
  document.getElementById('app-title').textContent = t('title');
  document.getElementById('skip-link').textContent = t('skip');
  for (const [id, key] of [['nav-import', 'navImport'], ['nav-schemes', 'navSchemes'], ['nav-lists', 'navLists'],
    ['nav-statements', 'navStatements'], ['lang-label', 'language'], ['source-label', 'source'],
    ['sign-out', 'signOut'], ['confirm-yes', 'yes'], ['confirm-no', 'no']]) {
    document.getElementById(id).textContent = t(key);
  }
  document.getElementById('nav').setAttribute('aria-label', t('title'));
}

function setupHeader() {
  const select = document.getElementById('lang-select');
  select.replaceChildren(...LANGUAGES.map(([code, name]) => el('option', { value: code, text: name })));
  select.value = lang();
  select.addEventListener('change', () => {
    setLang(select.value);
    applyTexts();
    route();
  });
  document.getElementById('nav').addEventListener('click', (e) => {
    const a = e.target.closest('a[data-page]');
    if (!a || e.ctrlKey || e.metaKey || e.shiftKey) return;
    e.preventDefault();
    navigate(a.getAttribute('href'));
  });
  document.getElementById('sign-out').addEventListener('click', () => {
    api.setToken(null);
    state.signedIn = false;
    showSignIn('');
  });
  document.getElementById('source-select').addEventListener('change', (e) => {
    const params = new URLSearchParams(location.search);
    params.set('source', e.target.value);
    navigate(`${location.pathname}?${params}`);
  });
  window.addEventListener('popstate', () => route());
}

function showShell(on) {
  document.getElementById('nav').hidden = !on;
  document.getElementById('sign-out').hidden = !on;
  const many = on && state.sources.length > 1;
  document.getElementById('source-select').hidden = !many;
  document.getElementById('source-label').hidden = !many;
}

function showSignIn(refusal) {
  showShell(false);
  const input = el('input', { type: 'password', id: 'signin-token', autocomplete: 'off', required: true });
  const form = el('form', { id: 'signin-form', class: 'card narrow' },
    el('h2', { text: t('signInTitle') }),
    el('p', { text: t('signInHelp') }),
    el('label', { for: 'signin-token', text: t('signInToken') }), input,
    el('button', { type: 'submit', class: 'primary', text: t('signInButton') }));
  const box = [form];
  if (refusal) box.unshift(el('p', { id: 'signin-error', class: 'error', role: 'alert', text: t('signInRefused') + refusal }));
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    api.setToken(input.value.trim());
    await start();
  });
  view.replaceChildren(...box);
  ready('signin');
  input.focus();
}

async function loadSources() {
  const answer = await api.get('sources');
  state.sources = answer.sources;
  state.local = answer.local;
  const select = document.getElementById('source-select');
  select.replaceChildren(...state.sources.map((s) => el('option', { value: s.id, text: s.name })));
  select.value = String(context().source);
}

async function route() {
  if (!state.signedIn) return;
  const name = location.pathname.replace(/^\//, '') || 'import';
  const page = PAGES[name] ? name : 'import';
  for (const a of document.querySelectorAll('#nav a')) {
    if (a.dataset.page === page) a.setAttribute('aria-current', 'page'); else a.removeAttribute('aria-current');
  }
  delete document.body.dataset.ready;
  view.replaceChildren(el('p', { class: 'muted', role: 'status', text: t('loading') }));
  const ctx = context();
  document.getElementById('source-select').value = String(ctx.source);
  try {
    await PAGES[page](view, ctx);
  } catch (err) {
    if (err instanceof api.ApiError && err.status === 401) {
      api.setToken(null);
      state.signedIn = false;
      showSignIn(err.message);
      return;
    }
    view.replaceChildren(el('p', { class: 'error', role: 'alert', id: 'page-error', text: t('failed') + err.message }));
    ready('error');
  }
}

// Signs in: with the one-time link of `orvpains console` (#token=...), with the token kept
// by this tab, or by the form.
async function start() {
  const hash = new URLSearchParams(location.hash.slice(1));
  const once = hash.get('token');
  if (once) {
    // The link works once: it leaves the address bar and history at once.
    history.replaceState(null, '', location.pathname + location.search);
    try {
      const answer = await api.post('signin', { token: once });
      api.setToken(answer.session);
    } catch (err) {
      api.setToken(null);
      showSignIn(err.message);
      return;
    }
  }
  if (!api.token()) {
    showSignIn('');
    return;
  }
  try {
    await loadSources();
  } catch (err) {
    api.setToken(null);
    showSignIn(err.message);
    return;
  }
  state.signedIn = true;
  showShell(true);
  if (location.pathname === '/' ) history.replaceState(null, '', '/import' + location.search);
  await route();
}

applyTexts();
setupHeader();
start();
