// A markup string in any dossier field reaches the screen as text, never as markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDemo, openPage } from './harness.mjs';
import { poison as poisonWith, visitEverySpace } from './poison.mjs';

const MARKUP = '<img data-probe="1" src="data:,">"\'&amp;';
const poison = (value) => poisonWith(value, MARKUP);

async function probes(s) {
  return s.page.evaluate(() => document.querySelectorAll('[data-probe]').length);
}

test('markup in every field of the built-in answers, through a scripted bridge', async (t) => {
  // The scripted bridge answers each command with the built-in answer, poisoned.
  const reference = await openPage(null, { mode: 'fixture', internals: true });
  const answers = {};
  for (const cmd of ['demo_open', 'overview', 'exercise_list', 'transmission_preview', 'capability_list']) {
    answers[cmd] = poison(await reference.page.evaluate((c) => window.__tessel.invoke(c), cmd));
  }
  await reference.close();
  const s = await openPage(t, {
    mode: 'fake',
    fake: async (cmd, args) => {
      if (cmd === 'dossier_status') return { demo_exists: true, in_progress: false, path: '/d' + MARKUP, platform: 'linux' };
      if (cmd in answers) return answers[cmd];
      if (cmd === 'graph_for_capability') return poison({ id: args.id, nodes: [{ id: args.id, kind: 'capability', label: 'Racine' }, { id: 'n', kind: 'role', label: 'Nœud' }], edges: [{ from: args.id, to: 'n' }] });
      if (cmd === 'eval_capability') return poison({ outcome: 'degraded', explaining_path: [{ entity_id: 'n', label: 'Étape', reason: 'raison' }], false_alternatives: [{ shared_leaf: 'n', message: 'alt' }], unknown_leaves: [] });
      if (cmd === 'velisse_explain') return poison({ claims: [{ text: 'Affirmation', tag: { kind: 'established', pointing_to: 'n' } }] });
      return null;
    },
  });
  assert.equal(await s.page.textContent('#welcome-hint'), 'Linux · /d' + MARKUP);
  await openDemo(s);
  await visitEverySpace(s);
  assert.equal(await probes(s), 0);
  assert.equal(await s.page.textContent('#dossier-chip'), 'Atelier Corvel' + MARKUP);
});

test('markup written into the dossier through the real dispatcher', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    before: async (d) => {
      const bundle = (await d.request('demo_open')).ok;
      const session = (await d.request('exercise_draft_start', { capability_id: bundle.capabilities[0].id })).ok;
      const runId = session.run.id;
      assert.ok((await d.request('exercise_signal', { run_id: runId, kind: 'cannot_find_info', note: 'note' + MARKUP })).ok);
      assert.ok((await d.request('exercise_interrupt', { run_id: runId, reason: 'motif' + MARKUP })).ok);
    },
  });
  await openDemo(s);
  await visitEverySpace(s);
  assert.equal(await probes(s), 0);
});
