// The dependency graph as assistive technology meets it, on the real dispatcher with every level
// revealed: the boxes are buttons inside the named graph, each named by its visible lines with its
// whole label, and axe-core (run inside the page under its own policy) finds nothing to fault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { openPage } from './harness.mjs';
import { goSpace, openDossier } from './layout-checks.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const GRAPH_NAME = 'Graphe de dépendances de la mission';

// The rules that name what goes wrong when a graph hides or misnames its boxes;
// label-content-name-mismatch is experimental in axe-core, so it is asked for by name.
const GRAPH_RULES = [
  'nested-interactive', 'label-content-name-mismatch', 'button-name', 'aria-allowed-attr',
  'aria-allowed-role', 'aria-command-name', 'aria-hidden-focus', 'aria-prohibited-attr',
  'aria-required-children', 'aria-required-parent', 'aria-roles', 'aria-valid-attr',
  'aria-valid-attr-value', 'presentation-role-conflict', 'role-img-alt', 'svg-img-alt',
  'scrollable-region-focusable',
];

// Contrast at the enhanced level (7:1) is no goal of the page: its muted ink (6.2:1 on white) reads
// at the normal level, as every other text of the page does.
const NOT_A_GOAL = ['color-contrast-enhanced'];

// Runs in the page: the box texts whose colour is under 4.5:1 against their box's fill.
function lowBoxTextContrasts() {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const low = [];
  for (const box of document.querySelectorAll('#graph-root g.node')) {
    const ground = luminance(getComputedStyle(box.querySelector('.node-shape')).fill);
    for (const text of box.querySelectorAll('text')) {
      const ink = luminance(getComputedStyle(text).fill);
      const ratio = (Math.max(ink, ground) + 0.05) / (Math.min(ink, ground) + 0.05);
      if (ratio < 4.5) low.push(`${text.textContent}: ${ratio.toFixed(2)}`);
    }
  }
  return low;
}

async function revealEveryLevel(page) {
  while (!(await page.$eval('#btn-reveal', (b) => b.disabled))) await page.click('#btn-reveal');
}

// axe-core is evaluated in the page from its own text (page.evaluate(AXE_SOURCE)): an added script
// element would be refused by the window's policy. Without rule names, every rule runs but those
// that are no goal here. What it leaves to review comes back too, but for the contrast of the box
// texts, which it cannot measure over their shapes.
function runAxe(page, include, rules) {
  return page.evaluate(async ([selector, ruleIds, skipped]) => {
    const values = ruleIds || window.axe.getRules().map((rule) => rule.ruleId).filter((id) => !skipped.includes(id));
    const results = await window.axe.run({ include: [selector] }, { runOnly: { type: 'rule', values }, elementRef: true });
    const brief = (item) => ({ id: item.id, nodes: item.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary || ''}`) });
    // Box texts drawn over their box's shape, whose ground axe-core cannot tell.
    const overShape = (n) => Boolean(n.element && n.element.closest('#graph-root g.node'));
    const incomplete = results.incomplete
      .map((item) => (item.id === 'color-contrast' ? { ...item, nodes: item.nodes.filter((n) => !overShape(n)) } : item))
      .filter((item) => item.nodes.length > 0);
    return { violations: results.violations.map(brief), incomplete: incomplete.map(brief) };
  }, [include, rules, NOT_A_GOAL]);
}

test('the graph is a named group of buttons, each named by its kind, proof and whole label, each once', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'deps');
  await revealEveryLevel(page);
  const capability = await page.$eval('#sel-capability', (el) => el.value);
  const graph = (await s.dispatcher.request('graph_for_capability', { id: capability })).ok;
  const wholeLabel = Object.fromEntries(graph.nodes.map((n) => [n.id, n.name]));
  assert.ok(graph.nodes.some((n) => Array.from(n.name).length > 26), 'no box of this graph has a cut label');

  // What each box shows: its kind line, its proof line if any, then its label, here whole.
  const drawn = await page.$$eval('#graph-root g.node', (groups) => groups.map((g) => ({
    id: g.getAttribute('data-node-id'),
    kind: [...g.querySelectorAll('.node-kind')].sort((a, b) => a.getAttribute('y') - b.getAttribute('y')).map((el) => el.textContent),
  })));
  assert.equal(drawn.length, graph.nodes.length);
  const expected = drawn.map(({ id, kind }) => [...kind, wholeLabel[id]].join(', '));
  // An operator whose label is its kind word shows and says that word once.
  assert.ok(expected.includes('ET') && expected.includes('OU'), `operators named ${expected.join(' | ')}`);

  // The buttons that the browser's accessibility tree shows inside the graph.
  const cdp = await s.context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const group = nodes.find((n) => !n.ignored && n.name && n.name.value === GRAPH_NAME);
  assert.ok(group, 'the graph is not in the accessibility tree under its name');
  assert.equal(group.role.value, 'group');
  const buttons = [];
  const walk = (node) => {
    if (!node.ignored && node.role && node.role.value === 'button') buttons.push(node.name.value);
    for (const child of node.childIds || []) if (byId.has(child)) walk(byId.get(child));
  };
  walk(group);
  assert.deepEqual(buttons, expected);
});

// A label longer than 26 characters is drawn as the whole words of its first 24 and "…".
const CUT_LABELS = [
  ['Compte d’organisation GitH', 'Compte d’organisation GitH'],
  ['Procédure de publication v2', 'Procédure de publication…'],
  ['Publier une version de corvel-cli', 'Publier une version de…'],
  ['dépôt corvel-cli (non scanné)', 'dépôt corvel-cli…'],
  ['(annexe) procédure de publication', '(annexe) procédure de…'],
  ['identifiant-sans-espace-aucun', 'identifiant-sans-espace-…'],
];

test('a cut label shows whole words, and no aside left open, so that the name holds them', async (t) => {
  const s = await openPage(t, { mode: 'fixture', internals: true });
  const cuts = await s.page.evaluate((labels) => labels.map((label) => window.__tessel.cutLabel(label)), CUT_LABELS.map(([label]) => label));
  assert.deepEqual(cuts, CUT_LABELS.map(([, cut]) => cut));
});

// The mission's name (depth 0) is drawn whole over two lines of whole words; only a name longer
// than two lines is cut, at the end of the second. Any other box, a capability's deeper down
// included, keeps its one cut line.
const LABEL_LINES = [
  [0, 'Mission connue', ['Mission connue']],
  [0, 'Publier une version de corvel-cli', ['Publier une version de', 'corvel-cli']],
  [0, 'Reprendre la publication signée des versions de corvel-cli', ['Reprendre la publication', 'signée des versions de…']],
  [0, 'identifiant-de-mission-sans-espace', ['identifiant-de-mission-s…']],
  [1, 'Publier une version de corvel-cli', ['Publier une version de…']],
];

test('the mission’s box draws its name whole over two lines, any other box one cut line', async (t) => {
  const s = await openPage(t, { mode: 'fixture', internals: true });
  const lines = await s.page.evaluate((rows) => rows.map(([depth, label]) => window.__tessel.labelLines({ kind: 'capability', depth, label })), LABEL_LINES);
  assert.deepEqual(lines, LABEL_LINES.map(([, , drawn]) => drawn));
});

test('axe-core finds no fault on the graph of any demo mission at its deepest level', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'deps');
  await page.evaluate(AXE_SOURCE);
  const missions = await page.$$eval('#sel-capability option', (options) => options.map((o) => o.value));
  for (const id of missions) {
    await page.selectOption('#sel-capability', id);
    await page.waitForSelector(`#graph-root g.node[data-node-id="${id}"] rect.is-selected`);
    await revealEveryLevel(page);
    // The rules that matter here, over the whole space: toolbar, outcome, graph and twin table.
    const space = await runAxe(page, '#space-deps', GRAPH_RULES);
    assert.deepEqual(space.violations, [], `mission ${id}`);
    // Every other rule of axe-core, the experimental ones included, on the graph's panel.
    const panel = await runAxe(page, '.panel-graph', null);
    assert.deepEqual(panel.violations, [], `mission ${id}`);
    assert.deepEqual(panel.incomplete, [], `mission ${id}: left for review`);
    // The contrast that axe-core leaves to review: every text of a box against its box's fill.
    assert.deepEqual(await page.evaluate(lowBoxTextContrasts), [], `mission ${id}`);
  }
});
