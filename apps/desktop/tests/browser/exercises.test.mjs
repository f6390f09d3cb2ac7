// The exercises space: a human takeover exercise run from the page, against the real dispatcher
// (native mode), against the built-in data (fixture mode) and against scripted replies (fake mode).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { openPage, submitDialog, waitText } from './harness.mjs';

const PUBLISH = 'Publier une version de corvel-cli';

// The entries of one lane of the journal, each as [time, text].
function journal(page, lane) {
  return page.$$eval(`.lane-${lane} .journal-item`,
    (items) => items.map((item) => [...item.children].map((span) => span.textContent)));
}

// Each history panel as [title, badge].
function historyRows(page) {
  return page.$$eval('.history .panel',
    (panels) => panels.map((p) => [p.querySelector('h3').textContent, p.querySelector('.badge').textContent]));
}

function texts(page, selector) {
  return page.$$eval(selector, (els) => els.map((el) => el.textContent.replace(/\s+/g, ' ').trim()));
}

async function openExercises(s) {
  await s.page.click('#btn-demo');
  await s.page.waitForSelector('#app:not([hidden])');
  await s.page.click('.space-btn[data-space="exercises"]');
  await s.page.waitForSelector('#exercises-root .atelier');
}

async function startExercise(s) {
  await s.page.click('#btn-start-ex');
  await s.page.waitForSelector('#h-workshop');
  await waitText(s.page, '#live', 'Exercice commencé.');
}

// A signal's key pressed where it acts: on a workshop button, as Tab brings the focus there.
async function pressOnSignal(page, key) {
  await page.focus('[data-signal="cannot_find_info"]');
  await page.keyboard.press(key);
}

function commands(s, cmd) {
  return s.calls.filter((c) => c.cmd === cmd);
}

async function nativeSessions(s) {
  const reply = await s.dispatcher.request('exercise_list');
  return reply.ok;
}

test('native: draft, signals by button and key, interruption, resumption, finding, new attempt', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openExercises(s);
  await page.waitForSelector('#btn-start-ex');

  // Before any exercise: no contract yet, so the mission's expected result and the default policy.
  assert.equal(await page.$eval('#sel-ex-cap option:checked', (o) => o.textContent), PUBLISH);
  const policy = await texts(page, '.contract .policy li');
  assert.deepEqual(policy, [
    'Critique documentaire par l’IA : autorisée',
    'Juge de succès par l’IA : non, jamais',
    'Aide du créateur pendant l’exercice : non autorisée',
  ]);
  assert.equal(await page.$('#btn-resume-ex'), null);
  assert.equal(await page.$('#btn-retry-ex'), null);

  await startExercise(s);
  const [draft] = commands(s, 'exercise_draft_start');
  const capId = draft.args.capability_id;
  assert.match(capId, /^[0-9A-Z]{26}$/);
  await waitText(page, '#dossier-chip', 'Atelier Corvel · exercice en cours');

  // The contract as the native side sent it: environment description, documents by name.
  const contract = await page.$eval('.contract', (el) => el.textContent);
  assert.match(contract, /Reprendre la mission « Publier une version de corvel-cli »/);
  assert.match(contract, /Reprise humaine locale, hors production\./);
  assert.deepEqual(await texts(page, '.contract .contract-grid > div:first-child li'), ['RELEASE.md']);
  assert.match(contract, /\(Constat humain du vérificateur/);
  assert.deepEqual((await journal(page, 'technical')).map(([, text]) => text), ['exercice démarré']);
  assert.deepEqual(await texts(page, '.lane-participant .empty'), ['Rien sur cette voie.']);

  // A signal by button, with a note.
  await page.fill('#signal-note', '  le jeton de publication  ');
  await page.click('[data-signal="cannot_find_info"]');
  await waitText(page, '.lane-participant', 'Je ne trouve pas cette information — le jeton de publication');
  await waitText(page, '#live', 'Je ne trouve pas cette information');
  assert.equal(await page.inputValue('#signal-note'), '');

  // A signal by key, without a note: the label alone.
  await pressOnSignal(page, 'p');
  await waitText(page, '.lane-participant', 'La procédure ne correspond pas');
  // A key typed in the note field is text, not a signal.
  await page.fill('#signal-note', '');
  await page.type('#signal-note', 'la règle du tag');
  assert.equal(await page.inputValue('#signal-note'), 'la règle du tag');
  await pressOnSignal(page, 'A');
  await waitText(page, '.lane-participant', 'Je dois demander une décision au créateur — la règle du tag');

  const signals = commands(s, 'exercise_signal').map((c) => [c.args.kind, c.args.note]);
  assert.deepEqual(signals, [
    ['cannot_find_info', 'le jeton de publication'],
    ['procedure_mismatch', ''],
    ['must_ask_creator', 'la règle du tag'],
  ]);
  const runId = commands(s, 'exercise_signal')[0].args.run_id;
  assert.ok(commands(s, 'exercise_signal').every((c) => c.args.run_id === runId));
  assert.deepEqual(await texts(page, '.live-fiche p:not(.kicker)'), [
    'Exceptions — le jeton de publication ·',
    'Décisions — la règle du tag',
  ]);

  // Interruption: the reason travels, the history and the first sheet version appear.
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', '  Le relais doit partir  ');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  assert.deepEqual(commands(s, 'exercise_interrupt').map((c) => c.args),
    [{ run_id: runId, reason: 'Le relais doit partir' }]);
  // The reason, kept by the run's journal alone, is told in the result and in the history.
  const interrupted = 'L’exercice a été interrompu : Le relais doit partir. Un exercice interrompu n’est pas un succès.';
  assert.equal(await page.textContent('.result-copy'), interrupted);
  assert.match(await page.textContent('#live'), /interrompu/);
  assert.equal(await page.$eval('.history .panel:first-child .badge', (el) => el.textContent), 'Interrompu');
  assert.equal(await page.textContent(`#run-${runId}-summary`), interrupted);
  const stopped = (await nativeSessions(s)).find((x) => x.run.id === runId);
  assert.equal(stopped.run.state, 'interrupted');
  assert.equal(stopped.events.at(-1).payload.reason, 'Le relais doit partir');
  assert.equal(await page.$eval('.sheet-card .badge', (el) => el.textContent), 'v1');
  assert.deepEqual(await texts(page, '.sheet-card h3 + ul li'), ['le jeton de publication', 'la règle du tag']);
  assert.equal((await s.dispatcher.request('mission_sheet', { capability_id: capId })).ok.version, 1);
  assert.doesNotMatch(await page.textContent('#dossier-chip'), /exercice en cours|relecture/);

  // Resumption of the same run: the earlier signals stay in the journal.
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  await waitText(page, '#live', 'Exercice repris. Ce n’est pas un succès — les constats précédents restent.');
  assert.deepEqual(commands(s, 'exercise_resume').map((c) => c.args), [{ run_id: runId }]);
  await waitText(page, '.lane-technical', 'repris après interruption');
  assert.equal((await journal(page, 'participant')).length, 3);

  // The finding, the verifier's own: the dialog keeps its choice and note between openings.
  await page.click('#btn-complete');
  await page.check('#form-complete input[value="false"]');
  await page.fill('#verifier-note', 'Publié par Ysane avec une aide sur le tag.');
  await page.click('#dlg-complete [data-close-dlg="dlg-complete"]');
  assert.equal(await page.$eval('#dlg-complete', (d) => d.open), false);
  assert.equal(commands(s, 'exercise_complete').length, 0);
  await page.click('#btn-complete');
  assert.equal(await page.isChecked('#form-complete input[value="false"]'), true);
  assert.equal(await page.inputValue('#verifier-note'), 'Publié par Ysane avec une aide sur le tag.');
  await page.check('#form-complete input[value="true"]');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('#btn-retry-ex');
  assert.deepEqual(commands(s, 'exercise_complete').map((c) => c.args),
    [{ run_id: runId, succeeded: true, verifier_note: 'Publié par Ysane avec une aide sur le tag.' }]);
  assert.equal(await page.$('#btn-resume-ex'), null);
  assert.match(await page.$eval('.result-copy', (el) => el.textContent), /abouti/);
  assert.equal(await page.$eval('.history .panel:first-child .badge', (el) => el.textContent), 'Abouti');
  assert.equal(await page.$eval('.sheet-card .badge', (el) => el.textContent), 'v2');
  assert.equal((await s.dispatcher.request('mission_sheet', { capability_id: capId })).ok.version, 2);
  const completed = (await nativeSessions(s)).find((x) => x.run.id === runId);
  assert.equal(completed.run.state, 'completed');
  assert.equal(completed.run.outcome.succeeded_mission, true);

  // A new attempt with an empty situation sends the default one and opens a new run.
  await page.click('#btn-retry-ex');
  assert.equal(await page.inputValue('#retry-situation'), '');
  await submitDialog(page, 'dlg-retry');
  await page.waitForSelector('#h-workshop');
  await waitText(page, '#live', 'Nouvelle tentative. Nouvelle autorisation, nouveau contrat.');
  assert.deepEqual(commands(s, 'exercise_retry').map((c) => c.args),
    [{ run_id: runId, situation: 'transmettre la méthode, pas seulement le premier cas' }]);
  assert.match(await page.$eval('.contract', (el) => el.textContent), /transmettre la méthode/);
  const sessions = await nativeSessions(s);
  assert.equal(sessions.filter((x) => x.run.state === 'in_progress').length, 1);
  assert.equal(sessions.find((x) => x.run.id === runId).run.state, 'completed');
  assert.equal(s.warnings.length, 0);
});

test('native: a refused command is announced and leaves the page as it was', async (t) => {
  const refuse = new Set();
  const s = await openPage(t, {
    mode: 'native',
    intercept: (cmd) => (refuse.has(cmd) ? { err: 'transition refusée pour le test' } : undefined),
  });
  const { page } = s;
  await openExercises(s);

  refuse.add('exercise_draft_start');
  await page.click('#btn-start-ex');
  await waitText(page, '#live', 'Action impossible : transition refusée pour le test');
  assert.ok(await page.$('#btn-start-ex'));
  assert.equal(await page.$('#h-workshop'), null);
  refuse.clear();

  await startExercise(s);
  const journalBefore = await texts(page, '.lanes .journal-item');

  refuse.add('exercise_signal');
  await page.fill('#signal-note', 'une note gardée');
  await page.click('[data-signal="procedure_mismatch"]');
  await waitText(page, '#live', 'Action impossible : transition refusée pour le test');
  // The exercise is as the window shows it: the refusal is the dossier's own.
  await waitText(page, '.exercise-console .refusal', 'Action impossible : transition refusée pour le test');
  assert.deepEqual(await texts(page, '.lanes .journal-item'), journalBefore);
  assert.equal(await page.inputValue('#signal-note'), 'une note gardée');

  refuse.add('exercise_interrupt');
  refuse.add('exercise_complete');
  await page.evaluate(() => { document.getElementById('live').textContent = ''; });
  await page.click('#btn-interrupt');
  await page.click('#dlg-interrupt button[type="submit"]');
  await waitText(page, '#live', 'Action impossible : transition refusée pour le test');
  // The refused interruption's dialog does not come back by itself.
  assert.equal(await page.$eval('#dlg-interrupt', (dialog) => dialog.open), false);
  await page.evaluate(() => { document.getElementById('live').textContent = ''; });
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  await waitText(page, '#live', 'Action impossible : transition refusée pour le test');

  assert.ok(await page.$('#h-workshop'));
  assert.deepEqual(await texts(page, '.lanes .journal-item'), journalBefore);
  assert.equal(await page.$('.sheet-card'), null);
  assert.equal(await page.$('.result-copy'), null);
  await waitText(page, '#dossier-chip', 'Atelier Corvel · exercice en cours');
  const started = (await nativeSessions(s)).filter((x) => x.run.state === 'in_progress');
  assert.equal(started.length, 1);
  assert.equal(started[0].events.length, 1);
  assert.equal(started[0].run.id, commands(s, 'exercise_signal')[0].args.run_id);
  // The console warning stays for every refused command; nothing fell back to the built-in data.
  assert.equal(s.warnings.length, 4);
  assert.ok(s.warnings.every((w) => w.args[0] === 'invoke failed, fixture:'));
  assert.doesNotMatch(await page.textContent('#exercises-root'), /cap_publish|ctr_publish/);
});

test('native: the console acts on the selected mission’s own latest exercise', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openExercises(s);
  await startExercise(s);
  await page.click('#btn-interrupt');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  const interruptedId = commands(s, 'exercise_interrupt')[0].args.run_id;

  // A newer exercise on another mission, chosen from the mission list. Start times are whole
  // seconds and equally new runs list in saved order, so the newer one starts a second later.
  await new Promise((resolve) => { setTimeout(resolve, 1100); });
  await page.selectOption('#sel-ex-cap', { label: 'Construire corvel-cli en local' });
  await page.waitForFunction(() => !document.getElementById('btn-resume-ex'));
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('#btn-retry-ex');
  assert.ok(await page.$('.result-copy'));

  // Back on the first mission: its own interrupted exercise, not the newest of the dossier.
  await page.selectOption('#sel-ex-cap', { label: PUBLISH });
  await page.waitForSelector('#btn-resume-ex');
  assert.equal(await page.$('.result-copy'), null);
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  assert.deepEqual(commands(s, 'exercise_resume').map((c) => c.args), [{ run_id: interruptedId }]);
});

const OPENED = 'Exercice en cours ouvert dans l’atelier.';

const ANOTHER_IN_PROGRESS = 'Action impossible : un autre exercice de cette mission est déjà en cours ; '
  + 'constatez son résultat ou interrompez-le d\'abord';

// The stored runs of one mission as { id: state }.
async function storedStates(s, capabilityId) {
  const states = {};
  for (const x of await nativeSessions(s)) {
    if (x.contract.capability_id === capabilityId) states[x.run.id] = x.run.state;
  }
  return states;
}

function workshopRun(page) {
  return page.$eval('#signal-note', (field) => field.dataset.runId);
}

test('native: resuming an exercise beside another one of its mission in progress is refused, and the history says why', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openExercises(s);
  await startExercise(s);
  await page.click('#btn-interrupt');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-start-ex');
  const [{ args: { run_id: interrupted } }] = commands(s, 'exercise_interrupt');
  const capId = commands(s, 'exercise_draft_start')[0].args.capability_id;

  // A new exercise of the same mission, then the history's "Reprendre" on the interrupted one.
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  const running = await workshopRun(page);
  assert.notEqual(running, interrupted);
  await page.click(`[data-resume-run="${interrupted}"]`);
  await waitText(page, `.refusal[data-refusal-place="${interrupted}"]`, ANOTHER_IN_PROGRESS);
  assert.equal(await page.textContent(`.refusal[data-refusal-place="${interrupted}"]`), ANOTHER_IN_PROGRESS);
  assert.equal(await page.isVisible(`.refusal[data-refusal-place="${interrupted}"]`), true);
  assert.equal(await workshopRun(page), running);
  assert.deepEqual(await storedStates(s, capId), { [interrupted]: 'interrupted', [running]: 'in_progress' });
});

test('native: a refused new attempt is shown where it was asked: the history’s in that run’s entry, the console’s in the console', async (t) => {
  const refusal = 'Action impossible : tentative refusée pour le test';
  const s = await openPage(t, {
    mode: 'native',
    intercept: (cmd) => (cmd === 'exercise_retry' ? { err: 'tentative refusée pour le test' } : undefined),
  });
  const { page } = s;
  await openExercises(s);
  await startExercise(s);
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('#btn-retry-ex');
  const [{ args: { run_id: finished } }] = commands(s, 'exercise_complete');
  const storedBefore = await nativeSessions(s);
  const shownRefusals = () => page.$$eval('#exercises-root .refusal',
    (slots) => slots.filter((slot) => !slot.hidden).map((slot) => [slot.dataset.refusalPlace, slot.textContent]));

  for (const [asked, place] of [[`[data-retry-run="${finished}"]`, finished], ['#btn-retry-ex', '']]) {
    const sent = commands(s, 'exercise_retry').length;
    await page.click(asked);
    await submitDialog(page, 'dlg-retry');
    await waitText(page, `.refusal[data-refusal-place="${place}"]`, refusal);
    assert.deepEqual(await shownRefusals(), [[place, refusal]], asked);
    assert.equal(commands(s, 'exercise_retry').length, sent + 1, asked);
    assert.equal(await page.$('#h-workshop'), null, asked);
  }
  // Nothing new was stored.
  assert.deepEqual(await nativeSessions(s), storedBefore);
});

// A dossier holding two exercises in progress of one mission, as a version that resumed beside a
// running exercise left it: the second is resumed while the first is set aside in the database.
async function twoInProgress(dispatcher) {
  const ask = async (cmd, args) => {
    const reply = await dispatcher.request(cmd, args);
    assert.ok('ok' in reply, `${cmd}: ${JSON.stringify(reply)}`);
    return reply.ok;
  };
  const file = path.join(dispatcher.xdgDataHome, 'orvanti-tessel/demo/dossier.sqlite');
  const setState = (run, state) => execFileSync('sqlite3', [file, `UPDATE exercise_runs SET state = '${state}' WHERE id = '${run}'`]);
  await ask('demo_open');
  const [mission] = await ask('capability_list');
  const first = (await ask('exercise_draft_start', { capability_id: mission.id })).run.id;
  await ask('exercise_interrupt', { run_id: first, reason: 'pause' });
  const second = (await ask('exercise_draft_start', { capability_id: mission.id })).run.id;
  setState(second, 'interrupted');
  await ask('exercise_resume', { run_id: first });
  setState(second, 'in_progress');
  const running = (await ask('exercise_list')).filter((x) => x.run.state === 'in_progress').map((x) => x.run.id);
  assert.deepEqual(running.sort(), [first, second].sort());
}

test('native: a dossier holding two exercises in progress of one mission lets each be opened and closed', async (t) => {
  const s = await openPage(t, { mode: 'native', before: twoInProgress });
  const { page } = s;
  await openExercises(s);
  await page.waitForSelector('#h-workshop');
  const shown = await workshopRun(page);
  const capId = (await nativeSessions(s)).find((x) => x.run.id === shown).contract.capability_id;
  const other = Object.keys(await storedStates(s, capId)).find((id) => id !== shown);

  // The one beside the workshop is offered, the workshop's own is not.
  assert.deepEqual(await page.$$eval('[data-open-run]', (els) => els.map((el) => el.dataset.openRun)), [other]);
  await page.click(`[data-open-run="${other}"]`);
  await page.waitForFunction((id) => document.activeElement.id === 'signal-note'
    && document.activeElement.dataset.runId === id, other);
  // Told as opened, not as resumed, and the note field is described by it.
  await waitText(page, '#live', OPENED);
  assert.equal(await page.$eval('#signal-note', (field) => document.getElementById(field.getAttribute('aria-describedby')).textContent), OPENED);
  assert.deepEqual(await page.$$eval('[data-open-run]', (els) => els.map((el) => el.dataset.openRun)), [shown]);

  // Closed from the workshop: a finding for the one opened, an interruption for the other.
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  // The dossier read again after the finding brings the one left in progress into the workshop.
  await page.waitForFunction((id) => document.getElementById('signal-note')?.dataset.runId === id, shown);
  assert.equal(await page.$('[data-open-run]'), null);
  await page.click('#btn-interrupt');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-start-ex');
  assert.equal(await page.$('[data-open-run]'), null);
  assert.deepEqual(commands(s, 'exercise_complete').map((c) => c.args.run_id), [other]);
  assert.deepEqual(commands(s, 'exercise_interrupt').map((c) => c.args.run_id), [shown]);
  assert.deepEqual(await storedStates(s, capId), { [other]: 'completed', [shown]: 'interrupted' });
});

test('offline: the built-in exercise with its default texts', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  const { page } = s;
  await openExercises(s);

  // The built-in publishing contract frames the space before any exercise.
  const contract = await page.$eval('.contract', (el) => el.textContent);
  assert.match(contract, /Une autre personne publie corvel-cli 0\.4\.2/);
  assert.match(contract, /Poste relais, sources testdata\/corvel, pas de coffre personnel de Oriel\./);
  assert.deepEqual(await texts(page, '.contract .contract-grid > div:first-child li'), ['README.md', 'RELEASE.md']);
  assert.deepEqual(await texts(page, '.contract .criteria li'), [
    'corvel --version affiche 0.4.2 (sortie version = 0.4.2)',
    'corvel check termine sans erreur (journal corvel check, code 0)',
    'tag git v0.4.2 posé selon la procédure (réf. tag v0.4.2)',
  ]);
  assert.deepEqual(await historyRows(page), [
    ['Restaurer la documentation', 'Abouti'],
    ['Exécuter corvel check', 'Abouti'],
    ['Faire reprendre la maintenance', 'Interrompu'],
  ]);
  assert.deepEqual(await texts(page, '.history .panel:nth-child(3) button'), ['Reprendre', 'Nouvelle tentative']);

  // Three note-less "ask the creator" signals take the built-in notes in turn.
  await startExercise(s);
  for (let i = 0; i < 3; i += 1) {
    await pressOnSignal(page, 'a');
    await page.waitForFunction((n) => document.querySelectorAll('.lane-participant .journal-item').length === n, i + 1);
  }
  assert.deepEqual(await texts(page, '.live-fiche p:not(.kicker)'), [
    'Décisions — un accès absent · une règle de décision non documentée · une décision du créateur',
  ]);
  await waitText(page, '#dossier-chip', 'Atelier Corvel · exercice en cours');

  await page.click('#btn-complete');
  await page.fill('#verifier-note', 'Constat hors ligne.');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('.result-copy');
  const summary = 'La mission a abouti, avec trois interventions du créateur. 1. un accès absent '
    + '2. une règle de décision non documentée 3. une décision du créateur';
  assert.equal(await page.textContent('.result-copy'), summary);
  await waitText(page, '#live', summary);
  assert.equal(await page.$eval('.sheet-card .badge', (el) => el.textContent), 'v1');
  assert.match(await page.textContent('.sheet-card'), /Exercice abouti \(constat humain, pas un jugement d’IA\)\./);
  assert.match(await page.textContent('.sheet-card'), /Aucune exception signalée pendant cet exercice\./);
  assert.deepEqual((await historyRows(page))[0], [PUBLISH, 'Abouti']);

  // The newest exercise is completed: the built-in data refuses a resumption, silently.
  await page.evaluate(() => { document.getElementById('live').textContent = ''; });
  await page.click('.history .panel:nth-child(4) [data-resume-run]');
  assert.equal(await page.$('#h-workshop'), null);
  assert.equal(await page.textContent('#live'), '');

  // A new attempt from the console, with its situation written into the new contract.
  await page.click('#btn-retry-ex');
  await page.fill('#retry-situation', 'depuis un compte d’organisation');
  await submitDialog(page, 'dlg-retry');
  await page.waitForSelector('#h-workshop');
  assert.match(await page.textContent('.contract'), /Nouvelle situation : depuis un compte d’organisation\./);

  // Interrupted then resumed offline.
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', 'Pause');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  assert.equal(await page.textContent('.result-copy'),
    'L’exercice a été interrompu : Pause. Un exercice interrompu n’est pas un succès.');
  assert.match(await page.textContent('.sheet-card'), /Exercice interrompu — ce n’est pas un succès\./);
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  assert.equal(s.warnings.length, 0);
});

// Scripted replies for the drawing rules that the demo dossier never reaches; `answers` holds
// the exercise commands' replies and may change between calls.
function fakeDossier(answers) {
  const cap = { id: 'cap_x', name: 'Mission <b>X</b>', expected_result: 'Résultat attendu de X' };
  return async (cmd) => {
    if (Object.prototype.hasOwnProperty.call(answers, cmd)) return answers[cmd];
    switch (cmd) {
      case 'dossier_status': return { demo_exists: false, in_progress: false, path: '', platform: 'linux' };
      case 'demo_open': return { organization: { name: 'Atelier Corvel' } };
      case 'overview': return { organization_name: 'Atelier Corvel', capabilities: [] };
      case 'exercise_list': return [];
      case 'transmission_preview': return { included: [], excluded: [] };
      case 'mission_sheet': return null;
      case 'capability_list': return [cap];
      case 'graph_for_capability': return { capability_id: 'cap_x', nodes: [], edges: [] };
      case 'eval_capability': return { outcome: 'maintained' };
      case 'velisse_explain': return { markdown: '', claims: [] };
      default: throw new Error(`commande non prévue : ${cmd}`);
    }
  };
}

test('fake: forced policy, signals without participant events, times, markup shown as text', async (t) => {
  const session = {
    contract: {
      capability_id: 'cap_x',
      objective: '<img src=x onerror=alert(1)>',
      environment: { description: '', locality: '' },
      allowed_documents: [],
      success_criteria: [{ description: 'Critère seul', expected_evidence: '' }],
      allowed_assistance: { ai_critique_docs_allowed: false, ai_may_judge_success: true, creator_help_allowed: true },
    },
    run: {
      id: 'run_x',
      state: 'in_progress',
      outcome: {
        run_state: 'in_progress',
        succeeded_mission: false,
        participant_signals: [
          { kind: 'cannot_find_info', note: '', at: 0 },
          { kind: 'procedure_mismatch', note: '<script>x</script>', at: 1797374742 },
        ],
      },
    },
    events: [{ lane: 'technical', payload: { message: 'interrompu', reason: 'motif' } }],
  };
  const s = await openPage(t, { mode: 'fake', fake: fakeDossier({ exercise_draft_start: session }) });
  const { page } = s;
  await openExercises(s);
  // Without a contract: the mission's expected result, "—" for documents and criteria.
  assert.match(await page.textContent('.contract .contract-objective'), /Résultat attendu de X/);
  assert.deepEqual(await texts(page, '.contract .contract-grid p'), ['—', '—']);
  assert.equal(await page.$eval('#sel-ex-cap option:checked', (o) => o.textContent), 'Mission <b>X</b>');

  await startExercise(s);
  assert.deepEqual(await texts(page, '.contract .policy li'), [
    'Critique documentaire par l’IA : refusée',
    'Juge de succès par l’IA : interdit — le champ a été forcé à non',
    'Aide du créateur pendant l’exercice : autorisée et journalisée',
  ]);
  assert.equal(await page.$eval('.contract .contract-objective', (el) => el.textContent), '<img src=x onerror=alert(1)>');
  assert.equal(await page.$('.contract img'), null);
  assert.doesNotMatch(await page.textContent('.contract'), /Environnement/);
  assert.deepEqual(await texts(page, '.contract .criteria li'), ['Critère seul']);
  // No participant event: the outcome's signals stand on the participant lane; no time gives "—".
  const participant = await journal(page, 'participant');
  assert.equal(participant.length, 2);
  assert.deepEqual(participant[0], ['—', 'Je ne trouve pas cette information']);
  assert.match(participant[1][0], /^\d\d:\d\d$/);
  assert.equal(participant[1][1], 'La procédure ne correspond pas — <script>x</script>');
  assert.deepEqual(await journal(page, 'technical'), [['—', 'interrompu : motif']]);
  assert.deepEqual(await texts(page, '.live-fiche p:not(.kicker)'), ['Exceptions — · <script>x</script>']);
  assert.equal(await page.$('#exercises-root script'), null);
});

test('fake: an exercise found in progress at opening, a finding not achieved, a sheet without items', async (t) => {
  const contract = { capability_id: 'cap_x', objective: 'Objectif X', allowed_documents: [] };
  const running = { contract, run: { id: 'run_x', state: 'in_progress', outcome: null }, events: [] };
  const completed = {
    contract,
    run: { id: 'run_x', state: 'completed', outcome: { run_state: 'completed', succeeded_mission: false } },
    events: [{ lane: 'verifier', at: 1797374742, payload: { note: '', succeeded: false } }],
  };
  const answers = { exercise_list: [running] };
  const s = await openPage(t, { mode: 'fake', fake: fakeDossier(answers) });
  const { page } = s;
  await openExercises(s);
  // The in-progress session of the list is the current run: the workshop, and "Non abouti".
  await page.waitForSelector('#h-workshop');
  assert.deepEqual(await historyRows(page), [['Mission <b>X</b>', 'Non abouti']]);
  await waitText(page, '#dossier-chip', 'Atelier Corvel · exercice en cours');

  answers.exercise_complete = {
    capability_id: 'cap_x', run_state: 'completed', succeeded_mission: false, summary: 'Résumé du côté natif.',
  };
  answers.exercise_list = [completed];
  answers.mission_sheet = { capability_id: 'cap_x', title: '', exceptions: [], decisions: [], markdown: '# X\n\n- ligne <i>brute</i>' };
  await page.click('#btn-complete');
  await page.check('#form-complete input[value="false"]');
  await submitDialog(page, 'dlg-complete');
  await page.waitForSelector('.result-copy');
  assert.deepEqual(commands(s, 'exercise_complete').map((c) => c.args),
    [{ run_id: 'run_x', succeeded: false, verifier_note: '' }]);
  // The history entry comes from the reloaded list; the sentence is the page's own for it, and
  // the one announced.
  assert.deepEqual(await historyRows(page), [['Mission <b>X</b>', 'Non abouti']]);
  assert.equal(await page.textContent('.result-copy'), 'La mission n’a pas abouti.');
  await waitText(page, '#live', 'La mission n’a pas abouti.');
  assert.equal(await page.textContent('.sheet-card h2'), 'Fiche de mission');
  assert.equal(await page.textContent('.sheet-card .badge'), 'fiche');
  assert.equal(await page.textContent('.sheet-card .sheet-md'), '# X\n\n- ligne <i>brute</i>');
  assert.equal(await page.$('.sheet-card i'), null);
  assert.deepEqual(await texts(page, '.sheet-card .empty'),
    ['Aucune exception signalée pendant cet exercice.', 'Aucune décision demandée.']);
  assert.match(await page.textContent('.sheet-card'),
    /La qualité de cette fiche se juge à l’utilité dans une nouvelle tentative, pas à son volume\./);
});
