// Opening the demo dossier and loading the view: the calls in order with their arguments,
// through the real dispatcher, and the readers that turn every reply into a page record.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDemo, openPage } from './harness.mjs';

test('opening the demo through the dispatcher loads the view in order and shows the overview', async (t) => {
  const s = await openPage(t, { mode: 'native', internals: true });
  await openDemo(s);
  const caps = (await s.dispatcher.request('capability_list')).ok;
  const publishing = caps.find((c) => /publier/i.test(c.name));
  assert.ok(publishing, 'the native demo has a publishing mission');
  assert.deepEqual(s.calls, [
    { cmd: 'dossier_status', args: {} },
    { cmd: 'demo_open', args: {} },
    { cmd: 'overview', args: {} },
    { cmd: 'exercise_list', args: {} },
    { cmd: 'transmission_preview', args: {} },
    { cmd: 'capability_list', args: {} },
    { cmd: 'graph_for_capability', args: { id: publishing.id } },
    { cmd: 'eval_capability', args: { id: publishing.id, scenario: 'current' } },
    { cmd: 'velisse_explain', args: { subject_id: publishing.id, act: 'explain' } },
  ]);
  const view = await s.page.evaluate(() => ({
    overviewShown: !document.getElementById('space-overview').hidden,
    othersHidden: [...document.querySelectorAll('section.space')].filter((x) => x.id !== 'space-overview').every((x) => x.hidden),
    welcomeHidden: document.getElementById('welcome').hidden,
    focused: document.activeElement.id,
    live: document.getElementById('live').textContent,
    source: window.__tessel.state.source,
    org: window.__tessel.state.org.name,
    caps: window.__tessel.state.capabilities.length,
    graphNodes: window.__tessel.state.graph.nodes.length,
    evaluation: window.__tessel.state.evaluation.outcome,
    claims: window.__tessel.state.velisse.claims.length,
    pack: Boolean(window.__tessel.state.pack),
  }));
  const { graphNodes, claims, evaluation, ...shown } = view;
  assert.deepEqual(shown, {
    overviewShown: true, othersHidden: true, welcomeHidden: true, focused: 'h-overview',
    live: 'Dossier Atelier Corvel ouvert.', source: 'native', org: 'Atelier Corvel', caps: caps.length, pack: true,
  });
  assert.ok(graphNodes > 1);
  assert.ok(claims > 0);
  assert.match(evaluation, /^(maintained|degraded|blocked|indeterminate)$/);
  assert.deepEqual(s.warnings, []);
  // The dossier now exists on disk.
  assert.equal((await s.dispatcher.request('dossier_status')).ok.demo_exists, true);
});

test('a second hydration keeps the selection and asks for its mission sheet', async (t) => {
  const s = await openPage(t, { mode: 'native', internals: true });
  await openDemo(s);
  const selected = await s.page.evaluate(() => window.__tessel.state.selectedCapabilityId);
  const before = s.calls.length;
  await s.page.evaluate(() => window.__tessel.hydrate());
  assert.deepEqual(s.calls.slice(before).map((c) => c.cmd), [
    'overview', 'exercise_list', 'transmission_preview', 'mission_sheet', 'capability_list',
    'graph_for_capability', 'eval_capability', 'velisse_explain',
  ]);
  assert.deepEqual(s.calls[before + 3].args, { capability_id: selected });
  assert.equal(await s.page.evaluate(() => window.__tessel.state.selectedCapabilityId), selected);
});

test('offline, the overview reads one of six and its decision cards are synthesised', async (t) => {
  const s = await openPage(t, { mode: 'fixture', internals: true });
  await openDemo(s);
  const got = await s.page.evaluate(() => {
    const st = window.__tessel.state;
    return {
      label: st.overview.taken_over_label,
      cards: st.overview.decisions.map((d) => [d.capability_id, d.primary, d.status, d.cta]),
      selected: st.selectedCapabilityId,
      runs: st.exercises.map((r) => [r.capability_id, r.run_state, r.succeeded_mission, r.reason]),
      actions: st.actions.length,
      entityKinds: [...new Set(st.entities.map((e) => e.kind))],
    };
  });
  assert.equal(got.label, '1 mission sur 6 reprise avec succès');
  assert.deepEqual(got.cards, [
    ['cap_publish', true, 'unproven', 'Préparer l’exercice'],
    ['cap_docs', false, 'succeeded', ''],
    ['cap_maintain', false, 'blocked', ''],
  ]);
  assert.equal(got.selected, 'cap_publish');
  assert.deepEqual(got.runs, [
    ['cap_docs', 'completed', true, ''],
    ['cap_check', 'completed', true, ''],
    ['cap_maintain', 'interrupted', false, 'Le relais n’a pas d’accès distinct du compte GitHub personnel.'],
  ]);
  assert.equal(got.actions, 5);
  assert.deepEqual(got.entityKinds, ['role', 'know_how', 'digital_asset', 'document', 'technical_dependency', 'capability']);
});

test('with no capability at all, nothing is selected, no graph is asked and the note is empty', async (t) => {
  const s = await openPage(t, {
    mode: 'fake',
    internals: true,
    fake: async (cmd) => ({
      demo_open: { organization: { name: 'Vide' } },
      overview: { organization_name: 'Vide', capabilities: [] },
      exercise_list: [],
      transmission_preview: null,
      capability_list: [],
    })[cmd],
  });
  await openDemo(s);
  assert.deepEqual(s.calls.map((c) => c.cmd), ['dossier_status', 'demo_open', 'overview', 'exercise_list', 'transmission_preview', 'capability_list']);
  const got = await s.page.evaluate(() => {
    const st = window.__tessel.state;
    return { selected: st.selectedCapabilityId, graph: st.graph, note: st.velisse };
  });
  assert.deepEqual(got, { selected: null, graph: null, note: { claims: [] } });
  assert.equal(await s.page.textContent('#dossier-chip'), 'Vide');
});

test('a failure while reading the answers is announced and the welcome screen stays', async (t) => {
  const s = await openPage(t, {
    mode: 'fake',
    internals: true,
    fake: async () => null,
  });
  // Reading the capabilities fails in the middle of the hydration (once the welcome screen's
  // unseen layout of the workspace, which reads them too, is over).
  await s.page.waitForFunction(() => window.__tessel.warmingUp === false);
  await s.page.evaluate(() => {
    const st = window.__tessel.state;
    Object.defineProperty(st, 'capabilities', { get() { throw new Error('lecture impossible'); }, set() {}, configurable: true });
  });
  await s.page.click('#btn-demo');
  await s.page.waitForFunction(() => document.getElementById('live').textContent !== '');
  assert.equal(await s.page.textContent('#live'), 'Impossible d’ouvrir le dossier : lecture impossible');
  assert.equal(await s.page.evaluate(() => document.getElementById('app').hidden), true);
  assert.equal(await s.page.evaluate(() => document.getElementById('welcome').hidden), false);
});

test('the readings up to the capabilities are asked at once, and the view waits for them in order', async (t) => {
  const fakeReplies = {
    demo_open: { organization: { name: 'Vide' } },
    overview: { organization_name: 'Vide', capabilities: [] },
    exercise_list: [],
    transmission_preview: null,
    capability_list: [],
  };
  const asked = [];
  let releaseOverview;
  const overviewHeld = new Promise((resolve) => { releaseOverview = resolve; });
  const s = await openPage(t, {
    mode: 'fake',
    fake: async (cmd) => {
      asked.push(cmd);
      if (cmd === 'overview') await overviewHeld;
      return fakeReplies[cmd];
    },
  });
  await s.page.click('#btn-demo');
  const all = ['dossier_status', 'demo_open', 'overview', 'exercise_list', 'transmission_preview', 'capability_list'];
  for (let i = 0; i < 100 && asked.length < all.length; i += 1) await new Promise((r) => setTimeout(r, 20));
  // The overview's reply is still held: everything after it was asked, nothing is shown.
  assert.deepEqual(asked, all);
  assert.equal(await s.page.evaluate(() => document.getElementById('app').hidden), true);
  releaseOverview();
  await s.page.waitForFunction(() => !document.getElementById('app').hidden);
  assert.equal(await s.page.textContent('#live'), 'Dossier Atelier Corvel ouvert.');
});
