// The page's shared helpers, labels and reply readers, run inside the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

let s;
before(async () => {
  s = await openPage(null, { mode: 'fixture', internals: true });
});
after(() => s.close());

// Runs fn(window.__tessel, arg) in the page.
const inPage = (fn, arg) => s.page.evaluate(([source, a]) => {
  // eslint-disable-next-line no-new-func
  return (0, eval)(`(${source})`)(window.__tessel, a);
}, [fn.toString(), arg]);

test('h escapes the five characters once each, in any value', async () => {
  assert.deepEqual(await inPage((T) => [
    T.h(null), T.h(undefined), T.h(0), T.h('a & <b> "c" \'d\''), T.h('&amp;'),
  ]), ['', '', '0', 'a &amp; &lt;b&gt; &quot;c&quot; &#39;d&#39;', '&amp;amp;']);
});

test('asId and asEnum read every shape', async () => {
  assert.deepEqual(await inPage((T) => [
    T.asId(null), T.asId(42), T.asId({ id: 'X' }), T.asId({ Id: 'Y' }), T.asId(['Z']), T.asId({ id: 7 }),
  ]), ['', '42', 'X', 'Y', 'Z', '[object Object]']);
  assert.deepEqual(await inPage((T) => [
    T.asEnum(''), T.asEnum('InProgress'), T.asEnum('missing-role'), T.asEnum('two  words'),
    T.asEnum({ Blocked: null }), T.asEnum({ kind: 'Tested', other: 1 }), T.asEnum('already_snake'),
  ]), ['', 'in_progress', 'missing_role', 'two_words', 'blocked', 'tested', 'already_snake']);
});

test('pick skips missing and empty texts but keeps 0 and false', async () => {
  assert.deepEqual(await inPage((T) => [
    T.pick({ a: '', b: 0 }, ['a', 'b'], 'f'), T.pick({ a: null, b: false }, ['a', 'b'], 'f'),
    T.pick(null, ['a'], 'f'), T.pick({ a: '' }, ['a'], 'f'),
  ]), [0, false, 'f', 'f']);
});

test('unwrap reads tagged results', async () => {
  assert.deepEqual(await inPage((T) => {
    const err = (v) => { try { T.unwrap(v); return null; } catch (e) { return e.message; } };
    return [T.unwrap({ Ok: 3 }), T.unwrap([1]), T.unwrap('x'), err({ Err: 'non' }), err({ Err: { a: 1 } })];
  }), [3, [1], 'x', 'non', '{"a":1}']);
});

test('the label vocabulary', async () => {
  assert.deepEqual(await inPage((T) => [
    T.frenchCount(0), T.frenchCount(1), T.frenchCount(10), T.frenchCount(11),
    T.proofLabel('Tested'), T.proofLabel('odd'), T.proofLabel(''), T.proofClass('reviewed'), T.proofClass('odd'),
    T.outcomeLabel('Blocked'), T.outcomeLabel(''), T.outcomeLabel('weird'),
    T.kindLabel('TechnicalDependency'), T.kindLabel('or'), T.kindLabel(''), T.kindLabel('robot'),
    T.scenarioLabel('projected'), T.scenarioLabel('ProjectedAfterCorrection'), T.scenarioLabel('lost-machine'), T.scenarioLabel('autre'),
    T.takenOverLabel(0, 6), T.takenOverLabel(1, 6), T.takenOverLabel(2, 6), T.takenOverLabel('3', undefined),
  ]), [
    'zéro', 'une', 'dix', '11',
    'Testé', 'odd', '—', 'badge badge-reviewed', 'badge badge-declared',
    'bloquée', 'indéterminée', 'weird',
    'Dépendance technique', 'OU', 'Élément', 'robot',
    'Projeté après correction', 'Projeté après correction', 'Machine perdue', 'autre',
    '0 mission sur 6 reprise avec succès', '1 mission sur 6 reprise avec succès',
    '2 missions sur 6 reprises avec succès', '3 missions sur 0 reprises avec succès',
  ]);
});

test('formatClock reads seconds and milliseconds alike', async () => {
  const [a, b, zero, bad] = await inPage((T) => [
    T.formatClock(1700000000), T.formatClock(1700000000000), T.formatClock(0), T.formatClock('pas une date'),
  ]);
  assert.match(a, /^\d\d:\d\d$/);
  assert.equal(a, b);
  assert.equal(zero, '');
  assert.equal(bad, '');
});

test('decision cards are synthesised by name, in the patterns’ order', async () => {
  assert.deepEqual(await inPage((T) => {
    const cards = (capabilities) => T.normalizeOverview({ capabilities }).decisions
      .map((c) => [c.capability_id, c.primary, c.status, c.summary, c.cta]);
    return [
      cards([
        { id: 'm', name: 'La MAINTENANCE' },
        { id: 'd', name: 'Documentation du dépôt', taken_over: true },
        { id: 'p', name: 'Publier 1.0', reprise_label: 'bientôt' },
      ]),
      cards([{ id: 'x', name: 'Autre chose' }]),
      cards([{ id: 'b', name: 'Publier la documentation' }]),
    ];
  }), [
    [
      ['p', true, 'unproven', 'Bientôt.', 'Préparer l’exercice'],
      ['d', false, 'succeeded', 'Exercice réussi, résultat à jour.', ''],
      ['m', false, 'blocked', 'Blocage sur un accès.', ''],
    ],
    [],
    [['b', true, 'unproven', 'Reprise non démontrée.', 'Préparer l’exercice'], ['b', false, 'open', 'Exercice réussi, résultat à jour.', '']],
  ]);
});

test('overview reading: counts, entities by list, derived actions', async () => {
  const o = await inPage((T) => T.normalizeOverview({
    taken_over_n: 0, taken_over_m: 3,
    digital_assets: [{ id: 'da', name: 'Serveur', kind: 'software' }],
    assets: { roles: [{ id: 'r', display_name: 'Ysane' }], know_how: [{ id: 'k', name: 'Méthode', method: 'lire' }] },
    technical_dependencies: [{ id: 't', name: 'Forge', authorization_note: '', service_or_machine_or_vendor: 'GitHub' }],
    documents: [{ name: 'sans id' }],
    open_blocks: ['cap_x'], unverified_critical: [{ id: 'u', title: 'Jeton', message: 'inconnu' }],
  }));
  assert.equal(o.taken_over_label, '0 mission sur 3 reprise avec succès');
  assert.deepEqual(o.entities.map((e) => [e.id, e.kind, e.name, e.summary]), [
    ['r', 'role', 'Ysane', ''], ['k', 'know_how', 'Méthode', 'lire'], ['da', 'digital_asset', 'Serveur', ''],
    ['t', 'technical_dependency', 'Forge', 'GitHub'],
  ]);
  assert.deepEqual(o.actions, [
    { id: 'block_0', treatment: 'blockage', title: 'cap_x', body: '', subject_id: 'cap_x' },
    { id: 'unk_0', treatment: 'unknown', title: 'Jeton', body: 'inconnu', subject_id: 'u' },
  ]);
  assert.equal(o.organization, null);
  assert.deepEqual(o.decisions, []);
});

test('graph reading: depths from the edges, unreached nodes at depth 1, operators', async () => {
  const g = await inPage((T) => T.normalizeGraph({
    id: 'c',
    nodes: [
      { id: 'c', kind: 'capability', depth: 0 }, { id: 'o', kind: 'And', depth: 1 },
      { id: 'x', kind: 'role', label: 'X', depth: 4 }, { id: 'lone', kind: 'document' },
    ],
    edges: [{ from: 'c', to: 'o' }, { src: 'o', dst: 'x' }, { from: 'o', to: 'ghost' }],
  }, 'c'));
  assert.deepEqual(g.nodes.map((n) => [n.id, n.kind, n.entity_id, n.op, n.depth]), [
    ['c', 'capability', 'c', 'capability', 0], ['o', 'operator', '', 'and', 1], ['x', 'role', 'x', 'role', 2],
    ['lone', 'document', 'lone', 'document', 1],
  ]);
  assert.equal(g.maxDepth, 2);
});

test('graph reading from an expression', async () => {
  const g = await inPage((T) => T.normalizeGraph({
    expr: { And: [{ Leaf: { entity_id: 'a', required: true } }, { Or: [{ Leaf: { entity_id: 'b', required: false } }, { Leaf: { entity_id: 'd', required: true } }] }] },
    names: { a: 'Alpha' },
  }, 'c'));
  assert.deepEqual(g.nodes.map((n) => [n.id, n.depth, n.label, n.required]), [
    ['c', 0, 'c', true], ['c_and_0', 1, 'Toutes les conditions', true], ['a', 2, 'Alpha', true],
    ['c_and_0_or_1', 2, 'Un des relais', true], ['b', 3, 'b', false], ['d', 3, 'd', true],
  ]);
  assert.deepEqual(g.edges.map((e) => e.from + '>' + e.to), ['c>c_and_0', 'c_and_0>a', 'c_and_0>c_and_0_or_1', 'c_and_0_or_1>b', 'c_and_0_or_1>d']);
});

test('graph reading from a tree', async () => {
  const g = await inPage((T) => T.normalizeGraph({ root: { id: 'r', children: [{ label: 'feuille', required: false, children: [{ id: 'z' }] }] } }, 'r'));
  assert.deepEqual(g.nodes.map((n) => [n.id, n.kind, n.depth, n.required]), [
    ['r', 'digital_asset', 0, true], ['feuille', 'digital_asset', 1, false], ['z', 'digital_asset', 2, true],
  ]);
});

test('evaluation reading names a known element and fills defaults', async () => {
  const e = await inPage((T) => {
    T.state.entities = [{ id: 'dep', name: 'Compte partagé' }];
    const v = T.normalizeEval({ outcome: 'Degraded', explaining_path: ['txt', { entity_id: 'dep', note: 'coupe' }], falseAlternatives: [{ sharedLeaf: 'dep' }], unknown_leaves: [{ id: 'u' }] });
    T.state.entities = [];
    return [v, T.normalizeEval(null)];
  });
  assert.deepEqual(e[0], {
    outcome: 'degraded',
    explaining_path: [
      { entity_id: 'txt', label: 'txt', reason: '', outcome: '' },
      { entity_id: 'dep', label: 'Compte partagé', reason: 'coupe', outcome: '' },
    ],
    false_alternatives: [{ shared_leaf: 'dep', message: 'Fausse alternative : deux relais partagent le même moyen.' }],
    unknown_leaves: ['u'],
    exploration_limit_hit: false,
  });
  assert.deepEqual(e[1], { outcome: 'indeterminate', explaining_path: [], false_alternatives: [], unknown_leaves: [], exploration_limit_hit: false });
});

test('run reading: a native outcome view of an interrupted run, and a session', async () => {
  const [view, session] = await inPage((T) => [
    T.normalizeRun({ exercise_id: 'R1', capability_id: 'C1', run_state: 'interrupted', succeeded_mission: false, reason: 'accès', summary: 'Phrase native.', creator_interventions: [], participant_signals: [] }),
    T.normalizeRun({
      contract: { capability_id: 'C2', objective: 'O', environment: { description: 'Poste', locality: 'local' }, allowed_documents: ['d1', { id: 'd2', label: 'Doc 2' }] },
      run: { id: 'R2', state: 'Completed', outcome: { succeeded_mission: true, creator_interventions: [{ reason: 'un accès' }], verifier_findings: [{ note: 'vu' }, { note: 'noté' }] } },
      events: [{ id: 'e' }],
    }),
  ]);
  assert.deepEqual([view.run_id, view.capability_id, view.run_state, view.succeeded_mission, view.reason, view.summary],
    ['R1', 'C1', 'interrupted', false, 'accès', 'Phrase native.']);
  assert.deepEqual([session.run_id, session.capability_id, session.run_state, session.succeeded_mission, session.verifier_note, session.events.length],
    ['R2', 'C2', 'completed', true, 'vu noté', 1]);
  assert.equal(session.summary, 'La mission a abouti, avec une intervention du créateur. Elle concernait un accès.');
  assert.deepEqual(session.contract.allowed_documents, [{ id: 'd1', name: 'd1' }, { id: 'd2', name: 'Doc 2' }]);
  assert.equal(session.contract.environment, 'Poste');
});

test('claim reading: native tags, texts from the Markdown paragraphs, a bare note', async () => {
  const [tagged, fromMarkdown, bare] = await inPage((T) => [
    T.normalizeClaims({ claims: [{ text: 'a', tag: { kind: 'established', pointing_to: 'X' } }, { text: 'b', tag: { kind: 'verify', pointing_to: null } }, { text: 'c', kind: 'Assumed', source_id: 'S' }] }),
    T.normalizeClaims({ markdown: '## Un\n\nDeux\n\n\nTrois', claims: [{ kind: 'assumed' }, { kind: 'assumed' }, { kind: 'assumed' }] }),
    T.normalizeClaims({ subject_id: 'S', text: 'Tout le texte' }),
  ]);
  assert.deepEqual(tagged.claims, [
    { kind: 'established_in_dossier', text: 'a', source_id: 'X' },
    { kind: 'recommended_to_verify', text: 'b', source_id: '' },
    { kind: 'assumed', text: 'c', source_id: 'S' },
  ]);
  assert.deepEqual(fromMarkdown.claims.map((c) => c.text), ['## Un', 'Deux', 'Trois']);
  assert.deepEqual(bare.claims, [{ kind: 'assumed', text: 'Tout le texte', source_id: 'S' }]);
});

test('entity and capability reading defaults', async () => {
  const [asset, cap, text, none] = await inPage((T) => [
    T.normalizeEntity({ id: 'a', kind: 'software', locator: 'dépôt/' }, 'digital_asset'),
    T.normalizeCapability({ capability_id: { id: 'C' }, title: 'Titre', proofStatus: 'Observed', takeoverStatus: 'Succeeded' }),
    T.normalizeCapability('cap_z'),
    T.normalizeCapability(''),
  ]);
  assert.deepEqual([asset.kind, asset.name, asset.summary, asset.proof_status], ['digital_asset', 'Élément', 'dépôt/', 'declared']);
  assert.deepEqual([cap.id, cap.name, cap.proof_status, cap.takeover, cap.kind], ['C', 'Titre', 'observed', 'succeeded', 'capability']);
  assert.deepEqual([text.id, text.name], ['cap_z', 'cap_z']);
  assert.equal(none, null);
});
