// Shared by the browser tests of the overview, assets, actions and transmission spaces and of
// the Velisse dock: the native demo's identifiers and a few page readers.

import { openDemo as openWorkspace } from './harness.mjs';

export const NATIVE = {
  publish: '01J7PX8M00000000000000000M',
  docs: '01J7PX8M00000000000000000N',
  maintain: '01J7PX8M00000000000000000P',
  release: '01J7PX8M000000000000000007',
  github: '01J7PX8M000000000000000004',
  oriel: '01J7PX8M000000000000000002',
};

export const ACTS = [
  ['explain', 'Expliquer une fragilité'],
  ['compare', 'Comparer deux états'],
  ['interview', 'Préparer un entretien'],
  ['propose', 'Proposer un exercice'],
];

// The workspace shown, and the overview drawn.
export async function openDemo(s) {
  await openWorkspace(s);
  await s.page.waitForSelector('#overview-root .indicator');
}

export function texts(s, selector) {
  return s.page.$$eval(selector, (els) => els.map((el) => el.textContent.replace(/\s+/g, ' ').trim()));
}

// The rendered text (blocks on their own lines, joined by single blanks) of shown elements, read
// once the engine lays out all of each: a block drawn with content-visibility: auto keeps its
// inside skipped, and its innerText empty, until a rendering update or two finds it near the view.
export async function shownTexts(s, selector) {
  const shown = await s.page.waitForFunction((sel) => {
    const els = [...document.querySelectorAll(sel)];
    const skipped = (part) => part.checkVisibility() && !part.checkVisibility({ contentVisibilityAuto: true });
    const laidOut = (el) => el.checkVisibility({ contentVisibilityAuto: true }) && ![...el.querySelectorAll('*')].some(skipped);
    if (!els.every(laidOut)) return false;
    return els.map((el) => el.innerText.replace(/\s+/g, ' ').trim());
  }, selector);
  return shown.jsonValue();
}

// The rows of the panel with that title, as lists of cell texts.
export function panelRows(s, rootSelector, title) {
  return s.page.$$eval(`${rootSelector} .panel`, (els, wanted) => {
    const found = els.find((el) => el.querySelector('h2').textContent === wanted);
    return found ? [...found.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)) : null;
  }, title);
}

export function claimTexts(s) {
  return texts(s, '#velisse-root .claim > p:not(.kind)');
}

// Resolves once the dock shows exactly these claim texts.
export function dockShows(s, expected) {
  return s.page.waitForFunction((want) => {
    const got = [...document.querySelectorAll('#velisse-root .claim > p:not(.kind)')].map((p) => p.textContent);
    return JSON.stringify(got) === JSON.stringify(want);
  }, expected);
}

export function shownSpace(s, id) {
  return s.page.waitForSelector(`#space-${id}:not([hidden])`);
}

export async function nativeClaims(s, subjectId, act) {
  const reply = await s.dispatcher.request('velisse_explain', { subject_id: subjectId, act });
  return reply.ok.claims.map((c) => c.text);
}

export function lastCall(s, cmd) {
  return s.calls.filter((c) => c.cmd === cmd).at(-1);
}
