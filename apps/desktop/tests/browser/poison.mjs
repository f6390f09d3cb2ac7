// Hostile text for the escaping and security tests: a reply with a payload appended to every
// text that the page shows, identifiers and enumeration words left as they are so that the
// page still understands the reply.

const KEPT_KEY = /(^|_)(id|ids|kind|state|status|outcome|scenario|op|lane|treatment|platform|proof|best_proof|takeover|run_state|from|to|entity_id|subject_id|pointing_to|source)$/;
const FIXTURE_ID = /^(cap|role|dep|doc|da|kh|run|act|ctr|sc|or|and)_/;

export function poison(value, payload, key = '') {
  if (Array.isArray(value)) return value.map((v) => poison(v, payload, key));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, poison(v, payload, k)]));
  }
  if (typeof value === 'string' && !KEPT_KEY.test(key) && !FIXTURE_ID.test(value)) return value + payload;
  return value;
}

export async function visitEverySpace(s) {
  for (const key of ['1', '2', '3', '4', '5', '6']) await s.page.keyboard.press(key);
}
