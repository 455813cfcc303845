// Requests to the console's endpoints, with the tab's bearer token. The token is kept in
// this tab's session storage only: closing the tab signs out.
const KEY = 'orvpains.token';

export class ApiError extends Error {
  constructor(status, error) {
    super(error?.description || `HTTP ${status}`);
    this.status = status;
    this.number = error?.number;
    this.source = error?.source;
  }
}

export function token() { return sessionStorage.getItem(KEY); }
export function setToken(t) { if (t) sessionStorage.setItem(KEY, t); else sessionStorage.removeItem(KEY); }

async function answer(res) {
  const type = res.headers.get('Content-Type') || '';
  if (!type.startsWith('application/json')) {
    if (!res.ok) throw new ApiError(res.status, null);
    return res;
  }
  const body = await res.json();
  if (!res.ok) throw new ApiError(res.status, body.error);
  return body;
}

function headers(extra = {}) {
  const h = { ...extra };
  const t = token();
  if (t) h.Authorization = `Bearer ${t}`;
  return h;
}

export async function get(name, params = {}) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null) q.set(k, v);
  const res = await fetch(`/console/api/${name}?${q}`, { headers: headers(), cache: 'no-store' });
  return answer(res);
}

export async function post(name, body) {
  const res = await fetch(`/console/api/${name}`, {
    method: 'POST', headers: headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify(body), cache: 'no-store',
  });
  return answer(res);
}

// The bytes of a GET answer, for downloads.
export async function getBlob(name, params) {
  const q = new URLSearchParams(params);
  const res = await fetch(`/console/api/${name}?${q}`, { headers: headers(), cache: 'no-store' });
  if (!res.ok) await answer(res);
  return res.blob();
}
