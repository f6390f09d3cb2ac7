// The dependencies space: toolbar, outcome banner, graph drawing, reveal, twin table and the
// selection of missions and nodes, against the real dispatcher, the built-in data and a scripted
// graph whose layout is known.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

async function openDossier(s) {
  await s.page.click('#btn-demo');
  await s.page.waitForFunction(() => document.getElementById('live').textContent === 'Dossier Atelier Corvel ouvert.');
}

async function enterDeps(s) {
  await s.page.click('.space-btn[data-space="deps"]');
  await s.page.waitForSelector('#space-deps:not([hidden])');
}

// Every drawn box with its rectangle, its texts and its classes, in drawing order.
function drawnBoxes(page) {
  return page.$$eval('#graph-root svg g.node', (groups) =>
    groups.map((g) => {
      const rect = g.querySelector('rect');
      const texts = [...g.querySelectorAll('text')].map((t) => ({
        text: t.textContent,
        x: Number(t.getAttribute('x')),
        y: Number(t.getAttribute('y')),
        cls: t.getAttribute('class'),
      }));
      return {
        id: g.getAttribute('data-node-id'),
        name: g.getAttribute('aria-label'),
        role: g.getAttribute('role'),
        tabindex: g.getAttribute('tabindex'),
        x: Number(rect.getAttribute('x')),
        y: Number(rect.getAttribute('y')),
        width: Number(rect.getAttribute('width')),
        height: Number(rect.getAttribute('height')),
        rx: Number(rect.getAttribute('rx')),
        cls: rect.getAttribute('class').split(' '),
        texts,
      };
    }),
  );
}

function drawnEdges(page) {
  return page.$$eval('#graph-root svg path', (paths) =>
    paths.map((p) => ({ d: p.getAttribute('d'), cls: p.getAttribute('class') })),
  );
}

function svgSize(page) {
  return page.$eval('#graph-root svg', (svg) => ({
    viewBox: svg.getAttribute('viewBox'),
    width: svg.getAttribute('width'),
    height: svg.getAttribute('height'),
  }));
}

function twinRows(page) {
  return page.$$eval('#graph-table table.twin tbody tr', (rows) =>
    rows.map((tr) => ({
      id: tr.getAttribute('data-node-id'),
      selected: tr.classList.contains('is-selected'),
      cells: [...tr.cells].map((td) => td.textContent),
    })),
  );
}

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);

async function revealCounter(page) {
  return page.$eval('#graph-reveal', (el) => ({
    text: el.textContent.replace('Révéler le niveau suivant', '').trim(),
    disabled: el.querySelector('#btn-reveal').disabled,
  }));
}

// ─── The known graph of the layout table ───

const LONG_LABEL = 'Procédure de publication v2'; // 27 characters
const EXACT_LABEL = 'Compte d’organisation GitH'; // 26 characters

const KNOWN_GRAPH = {
  capability_id: 'cap_known',
  nodes: [
    { id: 'cap_known', entity_id: 'cap_known', kind: 'capability', name: 'Mission connue', depth: 0, op: null, proof_status: 'tested', required: null },
    { id: 'op_all', entity_id: null, kind: 'and', name: 'Toutes', depth: 1, op: 'and', proof_status: null, required: null },
    { id: 'doc_plain', entity_id: 'doc_plain', kind: 'document', name: 'Plan', depth: 2, op: null, proof_status: null, required: true },
    { id: 'op_any', entity_id: null, kind: 'or', name: 'Un des relais', depth: 2, op: 'or', proof_status: null, required: null },
    { id: 'kh_long', entity_id: 'kh_long', kind: 'know_how', name: LONG_LABEL, depth: 2, op: null, proof_status: 'observed', required: false },
    { id: 'op_two', entity_id: null, kind: 'k_of_n', name: 'Deux sur trois', depth: 2, op: 'kofn', proof_status: null, required: null },
    { id: 'role_oriel', entity_id: 'role_oriel', kind: 'role', name: EXACT_LABEL, depth: 3, op: null, proof_status: null, required: true },
    { id: 'dep_far', entity_id: 'dep_far', kind: 'technical_dependency', name: 'Forge', depth: 4, op: null, proof_status: 'declared', required: true },
  ],
  edges: [
    { from: 'cap_known', to: 'op_all', rel: 'and' },
    { from: 'op_all', to: 'doc_plain', rel: 'depends_on' },
    { from: 'op_all', to: 'op_any', rel: 'or' },
    { from: 'op_all', to: 'kh_long', rel: 'depends_on' },
    { from: 'op_all', to: 'op_two', rel: 'kofn' },
    { from: 'op_any', to: 'role_oriel', rel: 'depends_on' },
    { from: 'role_oriel', to: 'dep_far', rel: 'requires_access' },
  ],
};

const KNOWN_EVAL = {
  capability_id: 'cap_known',
  outcome: 'degraded',
  explaining_path: [{ entity_id: 'doc_plain', name: 'Plan', outcome: 'degraded', note: 'plan périmé' }],
  false_alternatives: [{ or_node_path: 'or', shared_leaf: 'kh_long', message: 'Les deux relais lisent la même procédure.' }],
  unknown_leaves: [],
  exploration_limit_hit: false,
};

// Box of each visible node at level 2: x = 28 + 210·depth, y = 32 + 78·row; 40 high for an
// operator, 64 with a proof status, 54 without; kind line, label line and proof line.
const LAYOUT_AT_LEVEL_2 = [
  { id: 'cap_known', x: 28, y: 32, height: 64, kind: 'Capacité', label: 'Mission connue', proof: 'Testé', shape: 'capability' },
  { id: 'op_all', x: 238, y: 32, height: 40, kind: 'ET', label: 'Toutes', proof: null, shape: 'operator' },
  { id: 'doc_plain', x: 448, y: 32, height: 54, kind: 'Document', label: 'Plan', proof: null, shape: 'document' },
  { id: 'op_any', x: 448, y: 110, height: 40, kind: 'OU', label: 'Un des relais', proof: null, shape: 'operator' },
  { id: 'kh_long', x: 448, y: 188, height: 64, kind: 'Savoir-faire', label: 'Procédure de publication…', proof: 'Observé', shape: 'know_how' },
  { id: 'op_two', x: 448, y: 266, height: 40, kind: 'ET', label: 'Deux sur trois', proof: null, shape: 'operator' },
];

// Curves from the middle of the right side to the middle of the left side, controls at mid-x.
const EDGES_AT_LEVEL_2 = [
  { d: 'M204 64 C 221 64, 221 52, 238 52', cls: 'edge' },
  { d: 'M414 52 C 431 52, 431 59, 448 59', cls: 'edge' },
  { d: 'M414 52 C 431 52, 431 130, 448 130', cls: 'edge' },
  { d: 'M414 52 C 431 52, 431 220, 448 220', cls: 'edge false-alt' },
  { d: 'M414 52 C 431 52, 431 286, 448 286', cls: 'edge' },
];

function scriptedBridge(evaluation) {
  return async (cmd) => {
    if (cmd === 'graph_for_capability') return KNOWN_GRAPH;
    if (cmd === 'eval_capability') return evaluation;
    // With the bridge the dossier opens only natively; the readings fall back to the built-in data.
    if (cmd === 'demo_open') return { organization: { name: 'Atelier Corvel' } };
    throw new Error('non scripté'); // everything else from the built-in data
  };
}

test('layout table: positions, sizes, curves, texts and drawing size of a known graph', async (t) => {
  const s = await openPage(t, { mode: 'fake', fake: scriptedBridge(KNOWN_EVAL) });
  await openDossier(s);
  await enterDeps(s);
  const page = s.page;

  assert.deepEqual(await svgSize(page), { viewBox: '0 0 660 342', width: '660', height: '342' });
  const boxes = await drawnBoxes(page);
  assert.deepEqual(boxes.map((b) => b.id), LAYOUT_AT_LEVEL_2.map((b) => b.id));
  for (const [i, want] of LAYOUT_AT_LEVEL_2.entries()) {
    const got = boxes[i];
    const where = `box ${want.id}`;
    assert.deepEqual([got.x, got.y, got.width, got.height, got.rx], [want.x, want.y, 176, want.height, 6], where);
    assert.equal(got.role, 'button', where);
    assert.equal(got.tabindex, '0', where);
    assert.equal(got.cls[0], 'node-shape', where);
    assert.equal(got.cls[1], want.shape, where);
    const operator = want.shape === 'operator';
    // The label's line comes last, after the proof line drawn under it.
    const lines = [{ text: want.kind, x: want.x + 10, y: want.y + 16, cls: 'node-kind' }];
    if (want.proof) lines.push({ text: want.proof, x: want.x + 10, y: want.y + 52, cls: 'node-kind' });
    lines.push({ text: want.label, x: want.x + 10, y: want.y + (operator ? 32 : 36), cls: 'node-label' });
    const navy = want.shape === 'capability' ? ' on-navy' : '';
    assert.deepEqual(got.texts, lines.map((l) => ({ ...l, cls: l.cls + navy })), where);
  }
  // The accessible name says the kind, the proof and the whole label; only the drawn line is cut.
  assert.equal(boxes[4].name, `Savoir-faire, Observé, ${LONG_LABEL}`);
  assert.equal(boxes[1].name, 'ET, Toutes');
  assert.deepEqual(await drawnEdges(page), EDGES_AT_LEVEL_2);

  // Marks: the path step and the shared leaf are on the path, and the current reading makes
  // nothing unavailable.
  const classesOf = (id) => boxes.find((b) => b.id === id).cls;
  assert.ok(classesOf('doc_plain').includes('is-path'));
  assert.ok(classesOf('kh_long').includes('is-path'));
  assert.equal(await page.$$eval('#graph-root .is-unavailable', (els) => els.length), 0);

  const legend = await page.$$eval('#graph-legend .legend > *', (els) => els.map((el) => el.textContent));
  assert.deepEqual(legend, ['Mission', 'Rôle', 'Document / savoir-faire', 'Dépendance technique', 'Indisponible dans le scénario']);

  // Twin table: same nodes in graph order, whole labels, natures, proofs, requirement, reading.
  assert.deepEqual(await twinRows(page), [
    { id: 'cap_known', selected: false, cells: ['Mission connue', 'Capacité', 'Testé', '—', 'disponible'] },
    { id: 'op_all', selected: false, cells: ['Toutes', 'ET', '—', '—', 'disponible'] },
    { id: 'doc_plain', selected: false, cells: ['Plan', 'Document', '—', 'requis', 'sur le chemin'] },
    { id: 'op_any', selected: false, cells: ['Un des relais', 'OU', '—', '—', 'disponible'] },
    { id: 'kh_long', selected: false, cells: [LONG_LABEL, 'Savoir-faire', 'Observé', 'non bloquant', 'sur le chemin'] },
    { id: 'op_two', selected: false, cells: ['Deux sur trois', 'ET', '—', '—', 'disponible'] },
  ]);

  // Level 3 adds the role column (a 26-character label is drawn whole), level 4 the far column,
  // which widens the drawing: 28 + 210·4 + 176 + 36.
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 2 / 4', disabled: false });
  await page.click('#btn-reveal');
  const role = (await drawnBoxes(page)).find((b) => b.id === 'role_oriel');
  assert.deepEqual([role.x, role.y, role.height], [658, 32, 54]);
  assert.equal(role.texts[1].text, EXACT_LABEL);
  assert.ok((await drawnEdges(page)).some((e) => e.d === 'M624 130 C 641 130, 641 59, 658 59'));
  assert.equal(await text(page, '#live'), 'Niveau 3 révélé.');
  await page.click('#btn-reveal');
  assert.deepEqual(await svgSize(page), { viewBox: '0 0 1080 342', width: '1080', height: '342' });
  const far = (await drawnBoxes(page)).find((b) => b.id === 'dep_far');
  assert.deepEqual([far.x, far.y, far.height], [868, 32, 64]);
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 4 / 4', disabled: true });
  assert.equal(await text(page, '#live'), 'Niveau 4 révélé.');
  assert.equal((await twinRows(page)).length, 8);
});

test('a rupture marks the demo element it takes away even off the explaining path', async (t) => {
  const noPath = { ...KNOWN_EVAL, outcome: 'blocked', explaining_path: [], false_alternatives: [] };
  const s = await openPage(t, { mode: 'fake', fake: scriptedBridge(noPath) });
  await openDossier(s);
  await enterDeps(s);
  const page = s.page;
  await page.click('#btn-reveal');
  await page.click('[data-mode="rupture"]');
  await page.waitForFunction(() => document.querySelector('#deps-outcome').textContent.includes('Rôle manquant'));
  const role = (await drawnBoxes(page)).find((b) => b.id === 'role_oriel');
  assert.ok(role.cls.includes('is-unavailable'));
  assert.equal(await page.$$eval('#graph-root .is-unavailable', (els) => els.length), 1);
  const row = (await twinRows(page)).find((r) => r.id === 'role_oriel');
  assert.equal(row.cells[4], 'indisponible');
});

test('a graph of one node gives the smallest drawing; an empty graph says so', async (t) => {
  let graph = { capability_id: 'solo', nodes: [{ id: 'solo', kind: 'capability', name: 'Seule', depth: 0 }], edges: [] };
  const s = await openPage(t, {
    mode: 'fake',
    fake: async (cmd) => {
      if (cmd === 'graph_for_capability') return graph;
      if (cmd === 'eval_capability') return { outcome: 'maintained', explaining_path: [] };
      if (cmd === 'demo_open') return { organization: { name: 'Atelier Corvel' } };
      throw new Error('non scripté');
    },
  });
  await openDossier(s);
  await enterDeps(s);
  const page = s.page;
  assert.deepEqual(await svgSize(page), { viewBox: '0 0 400 200', width: '400', height: '200' });
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 1 / 1', disabled: true });

  graph = { capability_id: 'solo', nodes: [], edges: [] };
  await page.click('[data-mode="current"]');
  await page.waitForSelector('#graph-root > p');
  assert.equal(await text(page, '#graph-root'), 'Pas de graphe pour cette mission.');
  assert.equal(await page.$$eval('#graph-table table.twin thead th', (ths) => ths.length), 5);
  assert.equal((await twinRows(page)).length, 0);
});

test('native: the first mission, levels, readings and the banner taken from the evaluation', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDossier(s);
  await enterDeps(s);
  const page = s.page;

  const caps = (await s.dispatcher.request('capability_list')).ok;
  const publishing = caps.find((c) => /publier/i.test(c.name));
  const options = await page.$$eval('#sel-capability option', (os) => os.map((o) => ({ value: o.value, text: o.textContent, selected: o.selected })));
  assert.deepEqual(options.map((o) => o.text), caps.map((c) => c.name));
  assert.equal(options.find((o) => o.selected).value, publishing.id);

  const pressed = await page.$$eval('#deps-toolbar .seg button', (bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
  assert.deepEqual(pressed, [['État actuel', 'true'], ['Scénario rupture', 'false'], ['Projeté', 'false']]);
  assert.equal(await page.$eval('#sel-rupture', (el) => el.disabled), true);

  const graph = (await s.dispatcher.request('graph_for_capability', { id: publishing.id })).ok;
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 2 / 4', disabled: false });
  const drawnIds = async () => (await drawnBoxes(page)).map((b) => b.id).sort();
  const shallow = graph.nodes.filter((n) => n.depth <= 2).map((n) => n.id).sort();
  assert.deepEqual(await drawnIds(), shallow);

  // Banner of the current reading, from the reply itself.
  const current = (await s.dispatcher.request('eval_capability', { id: publishing.id, scenario: 'current' })).ok;
  const outcomeWord = { maintained: 'maintenue', degraded: 'dégradée', blocked: 'bloquée', indeterminate: 'indéterminée' };
  const banner = await page.$eval('#deps-outcome .outcome-banner', (el) => ({ cls: el.className, text: el.textContent }));
  assert.equal(banner.cls, `outcome-banner ${current.outcome}`);
  assert.ok(banner.text.includes(`Mission ${outcomeWord[current.outcome]}`));
  assert.ok(banner.text.includes('Lecture : État actuel.'));
  const callouts = await page.$$eval('#deps-outcome .callout', (els) => els.map((el) => el.textContent));
  assert.deepEqual(callouts, current.false_alternatives.map((a) => `Fausse alternative${a.message}`));
  assert.ok(current.false_alternatives.length > 0);

  // Revealing to the deepest level.
  await page.click('#btn-reveal');
  await page.click('#btn-reveal');
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 4 / 4', disabled: true });
  assert.equal(await text(page, '#live'), 'Niveau 4 révélé.');
  assert.deepEqual(await drawnIds(), graph.nodes.map((n) => n.id).sort());

  // The rupture "Machine perdue": the scenario sent, the reading line and the outcome.
  await page.click('[data-mode="rupture"]');
  await page.selectOption('#sel-rupture', 'lost_machine');
  await page.waitForFunction(() => document.querySelector('#deps-outcome').textContent.includes('Lecture : Machine perdue.'));
  const lost = (await s.dispatcher.request('eval_capability', { id: publishing.id, scenario: 'lost_machine' })).ok;
  assert.ok((await text(page, '#deps-outcome')).includes(`Mission ${outcomeWord[lost.outcome]}`));
  const lastEval = s.calls.filter((c) => c.cmd === 'eval_capability').at(-1);
  assert.deepEqual(lastEval.args, { id: publishing.id, scenario: 'lost_machine' });
  assert.equal(await page.$eval('#sel-rupture', (el) => el.disabled), false);
  // A change of reading keeps the revealed depth.
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 4 / 4', disabled: true });

  // "Rôle manquant": the explaining path is listed and its elements are drawn unavailable.
  await page.selectOption('#sel-rupture', 'missing_role');
  await page.waitForFunction(() => document.querySelector('#deps-outcome').textContent.includes('Lecture : Rôle manquant.'));
  const missing = (await s.dispatcher.request('eval_capability', { id: publishing.id, scenario: 'missing_role' })).ok;
  assert.ok(missing.explaining_path.length > 0);
  const steps = await page.$$eval('#deps-outcome ol li', (lis) => lis.map((li) => li.textContent));
  assert.deepEqual(steps, missing.explaining_path.filter((p) => p.outcome !== 'maintained').map((p) => `${p.name} — ${p.note}`));
  const unavailable = (await drawnBoxes(page)).filter((b) => b.cls.includes('is-unavailable')).map((b) => b.id).sort();
  assert.deepEqual(unavailable, [...new Set(missing.explaining_path.map((p) => p.entity_id))].sort());

  // The projected state: its own reading line, and nothing is unavailable.
  await page.click('[data-mode="projected"]');
  await page.waitForFunction(() => document.querySelector('#deps-outcome').textContent.includes('Lecture : Projeté après correction.'));
  const projected = (await s.dispatcher.request('eval_capability', { id: publishing.id, scenario: 'projected_after_correction' })).ok;
  assert.ok((await text(page, '#deps-outcome')).includes(`Mission ${outcomeWord[projected.outcome]}`));
  assert.equal(await page.$$eval('#graph-root .is-unavailable', (els) => els.length), 0);
  assert.equal(await page.$eval('#sel-rupture', (el) => el.disabled), true);
  assert.equal(await page.$eval('#sel-rupture', (el) => el.value), 'missing_role');

  // Another mission from the list: back to level 2, the reading mode stays.
  const other = caps.find((c) => c.id !== publishing.id);
  await page.selectOption('#sel-capability', other.id);
  await page.waitForSelector(`#graph-root g.node[data-node-id="${other.id}"] rect.is-selected`);
  const otherCalls = s.calls.filter((c) => JSON.stringify(c.args).includes(other.id)).map((c) => c.cmd);
  assert.deepEqual(otherCalls, ['graph_for_capability', 'eval_capability', 'velisse_explain', 'mission_sheet']);
  assert.equal(s.calls.filter((c) => c.cmd === 'eval_capability').at(-1).args.scenario, 'projected_after_correction');
  assert.match((await revealCounter(page)).text, /^Niveau [0-2] \/ /);
  assert.equal(await page.$eval('#space-deps', (el) => el.hidden), false);
  assert.deepEqual(s.warnings, []);
});

test('native: selecting a node by pointer or keyboard asks for its note and marks it', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDossier(s);
  await enterDeps(s);
  const page = s.page;
  const boxes = await drawnBoxes(page);
  const documentBox = boxes.find((b) => b.texts[0].text === 'Document');
  const assetBox = boxes.find((b) => b.texts[0].text === 'Actif numérique');
  const dependencyBox = boxes.find((b) => b.texts[0].text === 'Dépendance technique');

  const lastNoteAsked = () => s.calls.filter((c) => c.cmd === 'velisse_explain').at(-1).args;
  const selectedIds = async () => ({
    graph: (await drawnBoxes(page)).filter((b) => b.cls.includes('is-selected')).map((b) => b.id),
    table: (await twinRows(page)).filter((r) => r.selected).map((r) => r.id),
  });
  const dockText = () => page.$eval('#velisse-root', (el) => el.textContent);
  // The marks are drawn once the note has been answered; the dock then shows that note.
  const selectionShown = async (subject, noteText) => {
    await page.waitForSelector(`#graph-root g.node[data-node-id="${subject}"] rect.is-selected`);
    assert.deepEqual(lastNoteAsked(), { subject_id: subject, act: 'explain' });
    const expected = noteText || (await s.dispatcher.request('velisse_explain', { subject_id: subject, act: 'explain' })).ok.claims[0].text;
    assert.ok((await dockText()).includes(expected), `dock shows the note on ${subject}`);
  };

  // Pointer.
  await page.click(`#graph-root g.node[data-node-id="${documentBox.id}"]`);
  await selectionShown(documentBox.id);
  assert.deepEqual(await selectedIds(), { graph: [documentBox.id], table: [documentBox.id] });

  // Keyboard: the boxes are in the tab order after the reveal button; Enter and Space select.
  await page.focus('#btn-reveal');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-node-id')), boxes[0].id);
  await page.focus(`#graph-root g.node[data-node-id="${assetBox.id}"]`);
  await page.keyboard.press('Enter');
  await selectionShown(assetBox.id);
  assert.deepEqual(await selectedIds(), { graph: [assetBox.id], table: [assetBox.id] });
  // The redrawn box keeps the focus.
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-node-id')), assetBox.id);

  const scrollBefore = await page.$eval('#workspace', (el) => el.scrollTop);
  await page.focus(`#graph-root g.node[data-node-id="${dependencyBox.id}"]`);
  await page.keyboard.press(' ');
  await selectionShown(dependencyBox.id);
  assert.deepEqual(await selectedIds(), { graph: [dependencyBox.id], table: [dependencyBox.id] });
  assert.equal(await page.$eval('#workspace', (el) => el.scrollTop), scrollBefore);

  // A twin-table row: click, and Enter when focused.
  await page.click(`#graph-table tr[data-node-id="${documentBox.id}"]`);
  await selectionShown(documentBox.id);
  assert.deepEqual(await selectedIds(), { graph: [documentBox.id], table: [documentBox.id] });
  await page.focus(`#graph-table tr[data-node-id="${assetBox.id}"]`);
  await page.keyboard.press('Enter');
  await selectionShown(assetBox.id);
  assert.deepEqual(await selectedIds(), { graph: [assetBox.id], table: [assetBox.id] });

  // A closed dock opens again on a selection.
  await page.click('#btn-velisse-close');
  assert.equal(await page.$eval('#btn-velisse', (el) => el.getAttribute('aria-expanded')), 'false');
  await page.click(`#graph-root g.node[data-node-id="${documentBox.id}"]`);
  await page.waitForFunction(() => document.getElementById('btn-velisse').getAttribute('aria-expanded') === 'true');
  assert.equal(await page.$eval('#app', (el) => el.classList.contains('dock-closed')), false);
});

test('fixture: the space is drawn from the built-in data', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  await openDossier(s);
  await enterDeps(s);
  const page = s.page;

  const options = await page.$$eval('#sel-capability option', (os) => os.map((o) => [o.value, o.selected]));
  assert.equal(options.length, 6);
  assert.deepEqual(options.find(([, selected]) => selected), ['cap_publish', true]);
  assert.deepEqual(await revealCounter(page), { text: 'Niveau 2 / 4', disabled: false });
  const boxes = await drawnBoxes(page);
  assert.deepEqual(
    boxes.map((b) => b.id),
    ['cap_publish', 'and_main', 'doc_release', 'kh_release', 'da_src', 'or_roles', 'dep_machine'],
  );
  assert.equal(boxes.find((b) => b.id === 'or_roles').texts[0].text, 'OU');
  assert.equal(boxes.find((b) => b.id === 'and_main').texts[0].text, 'ET');

  const outcome = await text(page, '#deps-outcome');
  assert.ok(outcome.includes('Mission dégradée'));
  assert.ok(outcome.includes('Lecture : État actuel.'));
  assert.ok(outcome.includes('Chemin qui explique l’issue'));
  assert.deepEqual(await page.$$eval('#deps-outcome ol li', (lis) => lis.map((li) => li.textContent)), [
    'Compte GitHub personnel — coupe commune des deux relais ; la mission tient encore par Oriel',
  ]);
  assert.deepEqual(await page.$$eval('#deps-outcome .callout', (els) => els.map((el) => el.textContent)), [
    'Fausse alternativeDeux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une.',
  ]);
  const rows = await twinRows(page);
  assert.deepEqual(rows.find((r) => r.id === 'dep_machine').cells, ['Poste de construction', 'Dépendance technique', 'Déclaré', 'non bloquant', 'disponible']);

  // A rupture of the built-in data: the document taken away is dashed and unavailable.
  await page.click('[data-mode="rupture"]');
  await page.selectOption('#sel-rupture', 'missing_document');
  await page.waitForFunction(() => document.querySelector('#deps-outcome').textContent.includes('Lecture : Document manquant.'));
  const release = (await drawnBoxes(page)).find((b) => b.id === 'doc_release');
  assert.ok(release.cls.includes('is-unavailable') && release.cls.includes('is-path'));
  assert.equal((await twinRows(page)).find((r) => r.id === 'doc_release').cells[4], 'indisponible');

  // Unknown leaves of the relay mission, named from the page's entities.
  await page.selectOption('#sel-capability', 'cap_relay');
  await page.click('[data-mode="current"]');
  await page.waitForFunction(() => document.querySelector('#deps-outcome').textContent.includes('Feuilles inconnues'));
  assert.ok((await text(page, '#deps-outcome')).includes('Feuilles inconnues encore visibles : Compte GitHub d’organisation (projeté).'));
});
