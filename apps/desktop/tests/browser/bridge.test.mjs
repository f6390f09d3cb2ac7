// The command bridge: aliases, the fall-back to the built-in data, the console warning, the
// dossier-changing commands that never fall back while the native side is present, and the
// dossier chip that follows every command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDemo, openPage } from './harness.mjs';

const ULID = '01J7PX8M00000000000000000M';
const DOSSIER_CHANGING = [
  ['exercise_draft_start', { capability_id: ULID }],
  ['exercise_signal', { run_id: ULID, kind: 'cannot_find_info', note: '' }],
  ['exercise_interrupt', { run_id: ULID, reason: 'x' }],
  ['exercise_resume', { run_id: ULID }],
  ['exercise_retry', { run_id: ULID, situation: '' }],
  ['exercise_complete', { run_id: ULID, succeeded: true, verifier_note: '' }],
  ['transmission_export', undefined],
];

const chip = (s) => s.page.textContent('#dossier-chip');

test('without the bridge the demo opens from the built-in data, silently, read-only', async (t) => {
  const s = await openPage(t, { mode: 'fixture', internals: true });
  await openDemo(s);
  assert.equal(await chip(s), 'Atelier Corvel · relecture');
  assert.deepEqual(s.warnings, []);
  assert.equal(await s.page.evaluate(() => window.__tessel.state.source), 'fixture');
  assert.equal(await s.page.textContent('#live'), 'Dossier Atelier Corvel ouvert.');
});

test('through the real dispatcher the chip reads the organisation alone and nothing is warned', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  assert.equal(await chip(s), 'Atelier Corvel');
  assert.deepEqual(s.warnings, []);
});

test('a refused graph is tried under its alias, then answered from the built-in data', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    intercept: (cmd) => (cmd === 'graph_for_capability' ? { err: 'graphe refusé' } : undefined),
  });
  await openDemo(s);
  const graphCalls = s.calls.filter((c) => c.cmd.startsWith('graph_for_capability')).map((c) => c.cmd);
  assert.deepEqual(graphCalls, ['graph_for_capability', 'graph_for_capability_cmd']);
  assert.equal(s.warnings.length, 1);
  const [text, cmd, error] = s.warnings[0].args;
  assert.equal(text, 'invoke failed, fixture:');
  assert.equal(cmd, 'graph_for_capability');
  // The error is the alias's, the last name tried, which the dispatcher does not know.
  assert.notEqual(error, 'graphe refusé');
  assert.match(error, /graph_for_capability_cmd/);
  // Later commands answered natively put the chip back.
  assert.equal(await chip(s), 'Atelier Corvel');
});

test('the chip ends in “ · relecture” after the last answer came from the built-in data', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    intercept: (cmd) => (cmd.startsWith('velisse_explain') ? { err: 'note refusée' } : undefined),
  });
  await openDemo(s);
  assert.equal(s.calls.at(-1).cmd, 'velisse_explain_cmd');
  assert.equal(await chip(s), 'Atelier Corvel · relecture');
  assert.deepEqual(s.warnings.map((w) => w.args.slice(0, 3)), [['invoke failed, fixture:', 'velisse_explain', 'note refusée']]);
});

test('an exercise in progress in the dossier takes precedence in the chip', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    before: async (d) => {
      const bundle = (await d.request('demo_open')).ok;
      assert.ok((await d.request('exercise_draft_start', { capability_id: bundle.capabilities[0].id })).ok);
    },
  });
  await openDemo(s);
  assert.equal(await chip(s), 'Atelier Corvel · exercice en cours');
});

test('with the bridge, a refused dossier-changing command is reported and changes nothing', async (t) => {
  // No dossier is open in this dispatcher, so every exercise command is refused natively.
  const s = await openPage(t, { mode: 'native', internals: true });
  for (const [cmd, args] of DOSSIER_CHANGING) {
    const before = s.warnings.length;
    const result = await s.page.evaluate(async ([c, a]) => {
      const t = window.__tessel;
      t.state.source = 'native';
      try {
        await t.invoke(c, a);
        return { resolved: true };
      } catch (err) {
        return { message: err.message, live: document.getElementById('live').textContent, fix: t.FIX, source: t.state.source };
      }
    }, [cmd, args]);
    assert.equal(result.resolved, undefined, cmd + ' must not be answered from the built-in data');
    assert.equal(result.message, 'Action impossible : aucun dossier ouvert ; lancez d\'abord demo_open', cmd);
    assert.equal(result.live, result.message, cmd);
    assert.equal(result.fix, null, cmd);
    assert.equal(result.source, 'native', cmd);
    assert.equal(s.warnings.length, before + 1, cmd);
    assert.deepEqual(s.warnings.at(-1).args.slice(0, 2), ['invoke failed, fixture:', cmd]);
  }
  // Nothing was stored: the dossier still does not exist.
  assert.deepEqual((await s.dispatcher.request('dossier_status')).ok.demo_exists, false);
});

test('without the bridge the dossier-changing commands keep their built-in answers', async (t) => {
  const s = await openPage(t, { mode: 'fixture', internals: true });
  const replies = await s.page.evaluate(async () => {
    const t = window.__tessel;
    const session = await t.invoke('exercise_draft_start', { capability_id: 'cap_publish' });
    const outcome = await t.invoke('exercise_complete', { run_id: session.run.id, succeeded: true, verifier_note: '' });
    const exported = await t.invoke('transmission_export');
    return { state: session.run.state, outcome: outcome.run_state, path: exported.path };
  });
  assert.deepEqual(replies, { state: 'in_progress', outcome: 'completed', path: '(relecture navigateur) transmission-pack.md' });
  assert.deepEqual(s.warnings, []);
});

test('a reading command refused through the bridge is answered from the built-in data', async (t) => {
  const s = await openPage(t, { mode: 'fake', internals: true, fake: async () => { throw 'capacité introuvable'; } });
  const reply = await s.page.evaluate(() => window.__tessel.invoke('eval_capability', { id: 'cap_relay', scenario: 'current' }));
  assert.equal(reply.outcome, 'degraded');
  assert.deepEqual(s.warnings.map((w) => w.args), [['invoke failed, fixture:', 'eval_capability', 'capacité introuvable']]);
});

test('a tagged reply is unwrapped; a tagged refusal counts as a failure', async (t) => {
  const s = await openPage(t, {
    mode: 'fake',
    internals: true,
    fake: async (cmd) => (cmd === 'overview' ? { Ok: { organization_name: 'Atelier X' } } : { Err: { code: 7 } }),
  });
  const result = await s.page.evaluate(async () => {
    const t = window.__tessel;
    const overview = await t.invoke('overview');
    const pack = await t.invoke('transmission_preview');
    return { overview, recipient: pack.recipient_label };
  });
  assert.deepEqual(result.overview, { organization_name: 'Atelier X' });
  assert.equal(result.recipient, 'Ysane — développeuse de maintenance');
  assert.deepEqual(s.warnings.at(-1).args, ['invoke failed, fixture:', 'transmission_preview', '{"code":7}']);
});

test('a refusal of the built-in data itself rejects with its message', async (t) => {
  const s = await openPage(t, { mode: 'fixture', internals: true });
  const message = await s.page.evaluate(() => window.__tessel.invoke('exercise_signal', { kind: 'x' }).catch((e) => e.message));
  assert.equal(message, 'Aucun exercice en cours');
});
