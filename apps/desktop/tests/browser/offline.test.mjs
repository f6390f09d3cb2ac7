// The built-in demo data's answers and its offline exercise, without any bridge.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

let s;
beforeEach(async (t) => {
  s = await openPage(t, { mode: 'fixture', internals: true });
});

// Runs fn(invoke, window.__tessel, arg) in the page.
const offline = (fn, arg) => s.page.evaluate(([source, a]) => {
  const T = window.__tessel;
  return (0, eval)(`(${source})`)(T.invoke, T, a);
}, [fn.toString(), arg]);

test('three note-less signals to the creator take the default notes in turn', async () => {
  const session = await offline(async (invoke) => {
    await invoke('exercise_draft_start', { capability_id: 'cap_publish' });
    for (let i = 0; i < 3; i++) await invoke('exercise_signal', { kind: 'must_ask_creator', note: '  ' });
    return invoke('exercise_signal', { kind: 'ProcedureMismatch', note: '' });
  });
  assert.deepEqual(session.run.outcome.participant_signals.map((x) => [x.kind, x.note]), [
    ['must_ask_creator', 'un accès absent'],
    ['must_ask_creator', 'une règle de décision non documentée'],
    ['must_ask_creator', 'une décision du créateur'],
    ['procedure_mismatch', 'la procédure publiée'],
  ]);
  assert.equal(session.run.outcome.creator_interventions.length, 3);
  assert.deepEqual(session.events.map((e) => e.lane), ['technical', 'participant', 'participant', 'participant', 'participant']);
  assert.equal(session.contract.id, 'ctr_publish');
});

test('a success after two creator interventions: sentence, corrective actions and sheet', async () => {
  const result = await offline(async (invoke) => {
    const started = await invoke('exercise_draft_start', {});
    await invoke('exercise_signal', { kind: 'must_ask_creator', note: '' });
    await invoke('exercise_signal', { kind: 'must_ask_creator', note: '' });
    await invoke('exercise_signal', { kind: 'cannot_find_info', note: ' le jeton ' });
    const outcome = await invoke('exercise_complete', { run_id: 'ignored', succeeded: 'true', verifier_note: 'vu' });
    const sheet = await invoke('mission_sheet', { capability_id: 'cap_publish' });
    const list = await invoke('exercise_list');
    return { runId: started.run.id, outcome, sheet, first: list[0].run, count: list.length };
  });
  assert.match(result.runId, /^run_cap_publish_[0-9a-z]+$/);
  assert.equal(result.outcome.summary,
    'La mission a abouti, avec deux interventions du créateur. L’une concernait un accès absent ; l’autre une règle de décision non documentée.');
  assert.deepEqual(result.outcome.corrective_actions, [
    { id: 'act_from_run_0', description: 'un accès absent', origin: 'exercice' },
    { id: 'act_from_run_1', description: 'une règle de décision non documentée', origin: 'exercice' },
  ]);
  assert.deepEqual(result.outcome.verifier_findings.map((f) => [f.criterion_id, f.note]), [[null, 'vu']]);
  assert.deepEqual(result.sheet, {
    capability_id: 'cap_publish', version: 1, title: 'Publier une version de corvel-cli',
    exceptions: ['le jeton'], decisions: ['un accès absent', 'une règle de décision non documentée'],
    markdown: '', run_state_label: 'Exercice abouti (constat humain, pas un jugement d’IA).', succeeded: true,
  });
  assert.deepEqual([result.first.id, result.first.state, result.count], [result.runId, 'completed', 4]);
});

test('resume fails right after opening and resumes an offline interruption', async () => {
  const result = await offline(async (invoke) => {
    const first = await invoke('exercise_resume', { run_id: 'x' }).catch((e) => e.message);
    const started = await invoke('exercise_draft_start', { capability_id: 'cap_docs' });
    await invoke('exercise_signal', { kind: 'cannot_find_info', note: 'où ?' });
    const stopped = await invoke('exercise_interrupt', { reason: 'panne' });
    const resumed = await invoke('exercise_resume', { run_id: 'x' });
    const again = await invoke('exercise_resume', { run_id: 'x' }).catch((e) => e.message);
    return { first, runId: started.run.id, stopped, resumed, again };
  });
  assert.equal(result.first, 'Aucun exercice interrompu à reprendre');
  assert.equal(result.stopped.summary, 'L’exercice a été interrompu : panne. Un exercice interrompu n’est pas un succès.');
  assert.deepEqual([result.resumed.run.id, result.resumed.run.state, result.resumed.contract.capability_id],
    [result.runId, 'in_progress', 'cap_docs']);
  assert.deepEqual(result.resumed.run.outcome.participant_signals.map((x) => x.note), ['où ?']);
  // The resumed outcome left the history, so the newest is the world's completed run again.
  assert.equal(result.again, 'Aucun exercice interrompu à reprendre');
});

test('starting on another mission drops the running exercise without recording it', async () => {
  const result = await offline(async (invoke, T) => {
    const a = await invoke('exercise_draft_start', { capability_id: 'cap_publish' });
    const same = await invoke('exercise_draft_start', { capability_id: 'cap_publish' });
    const b = await invoke('exercise_draft_start', { capability_id: 'cap_docs' });
    return { a: a.run.id, same: same.run.id, b: b.contract, recorded: T.FIX.exercises.length };
  });
  assert.equal(result.same, result.a);
  assert.equal(result.recorded, 3);
  assert.deepEqual([result.b.id, result.b.objective, result.b.success_criteria[0].id],
    ['ctr_cap_docs', 'README.md et RELEASE.md sont retrouvés et lus dans le périmètre.', 'sc_result']);
});

test('retry starts over on the previous mission with a new plan version and situation', async () => {
  const result = await offline(async (invoke) => ({ session: await invoke('exercise_retry', { run_id: 'x', situation: '' }) }));
  // The newest recorded exercise is the world's documentation run.
  assert.equal(result.session.contract.capability_id, 'cap_docs');
  assert.equal(result.session.contract.plan_version, 2);
  assert.match(result.session.contract.objective,
    / Nouvelle situation : transmettre la méthode, pas seulement le premier cas\.$/);
  assert.equal(result.session.run.state, 'in_progress');
});

test('the offline failures and an unknown command', async () => {
  const messages = await offline(async (invoke) => Promise.all([
    invoke('exercise_signal', {}).catch((e) => e.message),
    invoke('exercise_complete', {}).catch((e) => e.message),
    invoke('exercise_interrupt', {}).catch((e) => e.message),
    invoke('dossier_status').catch((e) => e.message),
  ]));
  assert.deepEqual(messages, ['Aucun exercice en cours', 'Aucun exercice en cours', 'Aucun exercice en cours', 'Commande inconnue: dossier_status']);
});

test('offline evaluation and graph', async () => {
  const r = await offline(async (invoke) => ({
    relayNow: await invoke('eval_capability', { id: 'cap_relay', scenario: 'current' }),
    relayProjected: await invoke('eval_capability', { id: 'cap_relay', scenario: 'projected_after_correction' }),
    buildLost: await invoke('eval_capability', { id: 'cap_build', scenario: 'LostMachine' }),
    odd: await invoke('eval_capability', { id: 'cap_publish', scenario: 'nothing' }),
    unknownGraph: await invoke('graph_for_capability', { id: 'nope' }),
  }));
  assert.deepEqual([r.relayNow.outcome, r.relayNow.explaining_path.map((p) => p.entity_id), r.relayNow.false_alternatives.length, r.relayNow.unknown_leaves],
    ['degraded', ['dep_github'], 1, ['dep_org_github']]);
  assert.deepEqual([r.relayProjected.outcome, r.relayProjected.explaining_path.map((p) => p.entity_id), r.relayProjected.false_alternatives.length, r.relayProjected.unknown_leaves],
    ['maintained', ['dep_org_github'], 0, []]);
  assert.deepEqual([r.buildLost.outcome, r.buildLost.explaining_path[0].reason], ['blocked', 'machine perdue']);
  assert.equal(r.odd.outcome, 'indeterminate');
  assert.deepEqual([r.unknownGraph.capability_id, r.unknownGraph.id, r.unknownGraph.nodes.length], ['cap_publish', 'cap_publish', 10]);
  const op = r.unknownGraph.nodes.find((n) => n.id === 'or_roles');
  assert.deepEqual([op.kind, op.entity_id, op.label], ['or', null, 'Un des relais']);
});

test('offline notes by subject and act', async () => {
  const r = await offline(async (invoke) => ({
    publish: await invoke('velisse_explain', { subject_id: 'cap_publish', act: 'explain' }),
    other: await invoke('velisse_explain', { subject_id: 'kh_release' }),
    unknown: await invoke('velisse_explain', { subject_id: 'zz' }),
    propose: await invoke('velisse_explain', { subject_id: 'cap_docs', act: 'Propose' }),
  }));
  assert.deepEqual(r.publish.claims.map((c) => c.tag.kind), ['established', 'established', 'assumed', 'verify']);
  assert.deepEqual(r.other.claims.map((c) => c.text), [
    'Méthode de publication figure dans le dossier Atelier Corvel.',
    'Ce que cet élément permet réellement de reprendre n’est établi que par un exercice.',
  ]);
  assert.equal(r.unknown.claims[0].text, 'L’élément zz est cité dans le dossier.');
  assert.deepEqual(r.propose.claims.map((c) => c.tag.pointing_to), ['cap_docs', 'cap_docs']);
});

test('the outcome sentence for three interventions, for a failure and for a run in progress', async () => {
  const r = await offline(async (_invoke, T) => [
    T.formatOutcomeCopy({ succeeded_mission: true, creator_interventions: [{ reason: 'a' }, {}, { reason: 'c' }] }),
    T.formatOutcomeCopy({ run_state: 'completed', succeeded_mission: false, verifier_note: 'rien vu' }),
    T.formatOutcomeCopy({ state: 'Aborted' }),
    T.formatOutcomeCopy({ run_state: 'in_progress', succeeded_mission: false, verifier_note: 'rien vu' }),
    T.formatOutcomeCopy({}),
  ]);
  assert.deepEqual(r, [
    'La mission a abouti, avec trois interventions du créateur. 1. a 2. point 3. c',
    'La mission n’a pas abouti. rien vu',
    'L’exercice a été interrompu. Un exercice interrompu n’est pas un succès.',
    'L’exercice est en cours ; aucun constat n’a encore été enregistré.',
    '',
  ]);
});
