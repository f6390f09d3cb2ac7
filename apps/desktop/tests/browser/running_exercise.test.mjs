// The page while an exercise runs, against the real dispatcher: the overview's banner, the mission
// that every space and the dock show, and the mission sheet that the dock cites.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsSettled, dispatchOnce, openPage, sharedDataHome, submitDialog, waitText } from './harness.mjs';
import { NATIVE, dockShows, nativeClaims, openDemo, shownSpace } from './spaces_support.mjs';

const PUBLISH = 'Publier une version de corvel-cli';
const DOCS = 'Restaurer la documentation';

async function enter(s, space) {
  await s.page.click(`.space-btn[data-space="${space}"]`);
  await shownSpace(s, space);
}

function pickedMission(page) {
  return page.$eval('#sel-ex-cap option:checked', (o) => o.textContent);
}

// The stored runs in progress, as [capability, run].
async function storedInProgress(s) {
  const sessions = (await s.dispatcher.request('exercise_list')).ok;
  return sessions.filter((x) => x.run.state === 'in_progress').map((x) => [x.contract.capability_id, x.run.id]);
}

function workshopRun(page) {
  return page.$eval('#signal-note', (field) => field.dataset.runId);
}

async function closeWith(page, dialog) {
  await page.click(dialog === 'dlg-complete' ? '#btn-complete' : '#btn-interrupt');
  await submitDialog(page, dialog);
  await page.waitForSelector('#btn-start-ex');
}

async function opened(page, button) {
  await page.click(button);
  await page.waitForSelector('#h-workshop');
}

test('native: the overview’s banner shows while an exercise is in progress, however it began, and goes once it ends', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDemo(s);
  const steps = [
    ['started', () => opened(page, '#btn-start-ex'), PUBLISH],
    ['interrupted', () => closeWith(page, 'dlg-interrupt'), null],
    ['resumed', () => opened(page, '#btn-resume-ex'), PUBLISH],
    ['found', () => closeWith(page, 'dlg-complete'), null],
    ['a new attempt', async () => {
      await page.click('#btn-retry-ex');
      await submitDialog(page, 'dlg-retry');
      await page.waitForSelector('#h-workshop');
    }, PUBLISH],
    ['interrupted again', () => closeWith(page, 'dlg-interrupt'), null],
    ['taken up from another window', async () => {
      const [started] = await dispatchOnce([{ cmd: 'demo_open' }, { cmd: 'exercise_draft_start', args: { capability_id: NATIVE.docs } }],
        { xdgDataHome: s.dispatcher.xdgDataHome }).then((replies) => replies.slice(1));
      await page.selectOption('#sel-ex-cap', { label: DOCS });
      await page.waitForFunction((name) => document.querySelector('#sel-ex-cap option:checked').textContent === name, DOCS);
      await opened(page, '#btn-start-ex');
      assert.equal(await workshopRun(page), started.ok.run.id);
    }, DOCS],
  ];
  assert.equal(await page.$('#overview-root .live-banner'), null, 'at opening');
  for (const [label, act, mission] of steps) {
    await enter(s, 'exercises');
    await act();
    await enter(s, 'overview');
    const banner = await page.$$eval('#overview-root .live-banner > p', (ps) => ps.map((p) => p.textContent));
    assert.deepEqual(banner, mission
      ? [`Exercice humain en cours — ${mission}. Un exercice interrompu ou inachevé n’est pas un succès.`] : [], label);
    const stored = await storedInProgress(s);
    assert.deepEqual(stored.map(([capability]) => capability), mission ? [mission === DOCS ? NATIVE.docs : NATIVE.publish] : [], label);
    if (mission) {
      await page.click('#overview-root .live-banner [data-act="goto-exercise"]');
      await shownSpace(s, 'exercises');
      assert.equal(await workshopRun(page), stored[0][1], label);
    }
  }
});

// A session on the exercises space, an exercise of the first mission started: with its run.
async function startedExercise(t) {
  const s = await openPage(t, { mode: 'native' });
  await openDemo(s);
  await enter(s, 'exercises');
  await opened(s.page, '#btn-start-ex');
  return { s, page: s.page, run: await workshopRun(s.page) };
}

test('native: a mission chosen while an exercise runs is followed everywhere; the finding comes back to the exercise’s mission with its result', async (t) => {
  const { s, page, run } = await startedExercise(t);

  // The dock follows the choice at once; the list must have followed it too.
  const docsNote = await nativeClaims(s, NATIVE.docs, 'explain');
  await page.selectOption('#sel-ex-cap', { label: DOCS });
  await dockShows(s, docsNote);
  assert.equal(await pickedMission(page), DOCS);
  assert.equal(await page.isVisible('#space-exercises'), true);
  // The workshop stays with its run, a signal included, and names its mission.
  assert.equal(await workshopRun(page), run);
  assert.equal(await page.textContent('#exercises-root .workshop-mission'), `Mission : ${PUBLISH}`);
  assert.equal(await page.isVisible('#exercises-root .workshop-mission'), true);
  assert.match(await page.textContent('.contract'), /Reprendre la mission « Publier une version de corvel-cli »/);
  await page.fill('#signal-note', 'le jeton');
  await page.click('[data-signal="cannot_find_info"]');
  await waitText(page, '.lane-participant', 'le jeton');
  assert.equal(await pickedMission(page), DOCS);
  await enter(s, 'deps');
  assert.equal(await page.$eval('#sel-capability', (el) => el.value), NATIVE.docs);
  await enter(s, 'exercises');
  assert.equal(await pickedMission(page), DOCS);

  await closeWith(page, 'dlg-complete');
  await page.waitForSelector('#exercises-root .result-copy');
  assert.equal(await pickedMission(page), PUBLISH);
  const stored = (await s.dispatcher.request('exercise_list')).ok.find((x) => x.run.id === run);
  assert.equal(stored.run.state, 'completed');
  const summary = await page.textContent('#exercises-root .result-copy');
  assert.match(summary, /^La mission a abouti/);
  await waitText(page, '#live', summary);
  assert.equal(await page.textContent('#exercises-root .sheet-card h2'), PUBLISH);
  assert.equal(await page.textContent('#exercises-root .sheet-card .badge'), 'v1');
  await enter(s, 'deps');
  assert.equal(await page.$eval('#sel-capability', (el) => el.value), NATIVE.publish);
});

const OPENED = 'Exercice en cours ouvert dans l’atelier.';

// The history's entries as [run, badge, whether it offers to open it in the workshop]; each
// entry's refusal slot carries its run.
function historyEntries(page) {
  return page.$$eval('.history .panel', (panels) => panels.map((p) => [
    p.querySelector('.refusal').dataset.refusalPlace,
    p.querySelector('.badge').textContent,
    Boolean(p.querySelector('[data-open-run]')),
  ]));
}

// The note field's description, as a screen reader reads it when the field takes the focus.
function noteDescription(page) {
  return page.$eval('#signal-note', (field) => field.getAttribute('aria-describedby').split(' ')
    .map((id) => document.getElementById(id).textContent).join(' '));
}

// A finished exercise of the documentation mission, made before the page opens.
async function docsFinished(dispatcher) {
  await dispatcher.request('demo_open');
  const started = await dispatcher.request('exercise_draft_start', { capability_id: NATIVE.docs });
  await dispatcher.request('exercise_complete', { run_id: started.ok.run.id, succeeded: true, verifier_note: '' });
}

test('native: a new attempt beside a running exercise of another mission leaves both listed and each can be opened and closed', async (t) => {
  const s = await openPage(t, { mode: 'native', before: docsFinished });
  const { page } = s;
  await openDemo(s);
  await enter(s, 'exercises');
  const [finished] = (await s.dispatcher.request('exercise_list')).ok.map((x) => x.run.id);
  // The finished one first, then the demo's own.
  const [finishedEntry, ...demo] = await historyEntries(page);
  assert.deepEqual(finishedEntry, [finished, 'Abouti', false]);
  await opened(page, '#btn-start-ex');
  const first = await workshopRun(page);
  // The run started is listed at once, without a reloading.
  assert.deepEqual(await historyEntries(page), [[first, 'Non abouti', false], finishedEntry, ...demo]);

  await page.click(`[data-retry-run="${finished}"]`);
  await submitDialog(page, 'dlg-retry');
  await page.waitForFunction((id) => document.getElementById('signal-note')?.dataset.runId !== id, first);
  const second = await workshopRun(page);
  assert.equal(await page.textContent('#exercises-root .workshop-mission'), `Mission : ${DOCS}`);
  assert.deepEqual(await historyEntries(page),
    [[second, 'Non abouti', false], [first, 'Non abouti', true], finishedEntry, ...demo]);
  assert.deepEqual((await storedInProgress(s)).sort(), [[NATIVE.publish, first], [NATIVE.docs, second]].sort());

  // Taken up from the history: told as opened, not as resumed, and the note field described by it.
  await page.evaluate(() => { document.getElementById('live').textContent = ''; });
  await page.click(`[data-open-run="${first}"]`);
  await page.waitForFunction((id) => document.activeElement.id === 'signal-note'
    && document.activeElement.dataset.runId === id, first);
  await waitText(page, '#live', OPENED);
  assert.equal(await noteDescription(page), OPENED);
  assert.equal(await page.textContent('#exercises-root .workshop-mission'), `Mission : ${PUBLISH}`);
  assert.deepEqual(await historyEntries(page),
    [[second, 'Non abouti', true], [first, 'Non abouti', false], finishedEntry, ...demo]);

  // Closed from the window; the other one comes back into the workshop.
  await page.click('#btn-complete');
  await submitDialog(page, 'dlg-complete');
  await page.waitForFunction((id) => document.getElementById('signal-note')?.dataset.runId === id, second);
  // As the dossier lists them: runs started in one second may come in either order.
  assert.deepEqual((await historyEntries(page)).sort(),
    [[second, 'Non abouti', false], [first, 'Abouti', false], finishedEntry, ...demo].sort());
  const stored = Object.fromEntries((await s.dispatcher.request('exercise_list')).ok.map((x) => [x.run.id, x.run.state]));
  assert.deepEqual(stored, {
    ...Object.fromEntries(demo.map(([run]) => [run, 'completed'])),
    [finished]: 'completed', [first]: 'completed', [second]: 'in_progress',
  });
});

test('native: the dock cites the mission sheet by its title and version, and leads to the sheet card', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDemo(s);
  await enter(s, 'exercises');
  await opened(page, '#btn-start-ex');
  await page.fill('#signal-note', 'le jeton de publication');
  await page.click('[data-signal="cannot_find_info"]');
  await waitText(page, '.lane-participant', 'le jeton de publication');
  const ends = [
    ['an interruption', 'dlg-interrupt', async () => {}],
    ['a finding', 'dlg-complete', () => opened(page, '#btn-resume-ex')],
  ];
  for (const [i, [label, dialog, reopen]] of ends.entries()) {
    await enter(s, 'exercises');
    await reopen();
    await closeWith(page, dialog);
    const sheet = (await s.dispatcher.request('mission_sheet', { capability_id: NATIVE.publish })).ok;
    assert.equal(sheet.version, i + 1, label);
    const chip = `#velisse-root .source-btn[data-source-id="${sheet.id}"]`;
    await page.waitForSelector(chip);
    const names = await page.$$eval(chip, (els) => [...new Set(els.map((el) => el.textContent))]);
    assert.deepEqual(names, [`Fiche de mission « ${PUBLISH} » v${i + 1}`], label);

    await enter(s, 'overview');
    await page.click(chip);
    await shownSpace(s, 'exercises');
    await page.waitForFunction(() => document.activeElement.classList.contains('sheet-card'));
    assert.equal(await page.textContent('#exercises-root .sheet-card h2'), PUBLISH, label);
    assert.equal(await page.textContent('#exercises-root .sheet-card .badge'), `v${i + 1}`, label);
    assert.equal(await page.isVisible('#space-assets'), false, label);
  }
});

test('native: the dock cites the exercise in progress by its mission, and leads to its workshop', async (t) => {
  // A dossier that holds an exercise in progress: the note read at its opening cites the run.
  let runId = null;
  const s = await openPage(t, {
    mode: 'native',
    before: async (dispatcher) => {
      await dispatcher.request('demo_open');
      runId = (await dispatcher.request('exercise_draft_start', { capability_id: NATIVE.publish })).ok.run.id;
    },
  });
  const { page } = s;
  await openDemo(s);
  const chip = `#velisse-root .source-btn[data-source-id="${runId}"]`;
  await page.waitForSelector(chip);
  const names = await page.$$eval(chip, (els) => [...new Set(els.map((el) => el.textContent))]);
  assert.deepEqual(names, [`Exercice de reprise « ${PUBLISH} »`]);

  await page.click(chip);
  await shownSpace(s, 'exercises');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'signal-note');
  assert.equal(await workshopRun(page), runId);
  assert.equal(await page.isVisible('#space-assets'), false);
});

const NOTE_FIRST = 'le registre demande un second facteur';
const NOTE_SECOND = 'la page de statut';

// The exercises as stored: { run: [state, participant entries] }.
async function storedStates(s) {
  const sessions = (await s.dispatcher.request('exercise_list')).ok;
  return Object.fromEntries(sessions.map((x) => [x.run.id, [x.run.state, x.events.filter((e) => e.lane === 'participant').length]]));
}

const inWorkshop = (page, runId) => page.waitForFunction((id) => document.activeElement.id === 'signal-note'
  && document.activeElement.dataset.runId === id, runId);

test('native: a note typed and not sent stays with its run whichever run the workshop shows; words typed while its closing travels arrive whole', async (t) => {
  let held = null;
  const s = await openPage(t, {
    mode: 'native',
    before: docsFinished,
    intercept: (cmd) => (['exercise_complete', 'exercise_interrupt'].includes(cmd) && held ? held.then(() => undefined) : undefined),
  });
  const { page } = s;
  // Holds the reply to the dialog's command until the returned function is called.
  const submitHeld = async (dialog) => {
    let release;
    held = new Promise((resolve) => { release = resolve; });
    await page.click(dialog === 'dlg-complete' ? '#btn-complete' : '#btn-interrupt');
    await submitDialog(page, dialog);
    return () => { held = null; release(); };
  };
  await openDemo(s);
  await enter(s, 'exercises');
  const [finished] = (await s.dispatcher.request('exercise_list')).ok.map((x) => x.run.id);
  await opened(page, '#btn-start-ex');
  const first = await workshopRun(page);
  await page.keyboard.type(NOTE_FIRST);

  // « Nouvelle tentative » on the other mission's finished exercise: a run of its own, its field empty.
  await page.click(`[data-retry-run="${finished}"]`);
  await submitDialog(page, 'dlg-retry');
  await page.waitForFunction((id) => document.getElementById('signal-note')?.dataset.runId !== id, first);
  const second = await workshopRun(page);
  await inWorkshop(page, second);
  assert.equal(await page.inputValue('#signal-note'), '');
  await page.keyboard.type(NOTE_SECOND);
  // Back and forth with « Ouvrir dans l’atelier »: each run gives its own note back.
  for (const [run, note] of [[first, NOTE_FIRST], [second, NOTE_SECOND], [first, NOTE_FIRST]]) {
    await page.click(`[data-open-run="${run}"]`);
    await inWorkshop(page, run);
    assert.equal(await page.inputValue('#signal-note'), note, run === first ? 'the first run' : 'the second run');
  }
  // Its caret came back where it was: what is typed next follows the note.
  await page.keyboard.type(', suite');
  assert.equal(await page.inputValue('#signal-note'), `${NOTE_FIRST}, suite`);

  // The first run's finding held on its way: what is typed meanwhile and once the second run is
  // back in the workshop is one note, the second run's, after its own.
  const releaseFinding = await submitHeld('dlg-complete');
  await page.waitForFunction(() => document.activeElement.id === 'signal-note');
  await page.keyboard.type('la suite');
  releaseFinding();
  await inWorkshop(page, second);
  await page.keyboard.type(' pour l’autre');
  const whole = `${NOTE_SECOND} la suite pour l’autre`;
  assert.equal(await page.inputValue('#signal-note'), whole);

  // With no other run to take them, words typed while an interruption travels stay with its run.
  const releaseInterruption = await submitHeld('dlg-interrupt');
  await page.waitForFunction(() => document.activeElement.id === 'signal-note');
  await page.keyboard.type('et encore');
  releaseInterruption();
  await page.click(`.history [data-resume-run="${second}"]`);
  await inWorkshop(page, second);
  assert.equal(await page.inputValue('#signal-note'), `${whole} et encore`);
  assert.equal(s.calls.filter((c) => c.cmd === 'exercise_signal').length, 0);
  const stored = await storedStates(s);
  assert.deepEqual([stored[first], stored[second]], [['completed', 0], ['in_progress', 0]]);
});

const CHANGED = 'Action impossible : l’exercice a changé dans une autre fenêtre.';

// The history entry of a run as shown: its badge and the buttons it offers.
const historyEntry = (page, runId) => page.$eval(`.history .refusal[data-refusal-place="${runId}"]`, (slot) => {
  const entry = slot.closest('.panel');
  return [entry.querySelector('.badge').textContent, [...entry.querySelectorAll('button')].map((b) => b.textContent)];
});

test('native: a command refused because another window changed the exercise shows what is stored, keeps what was typed and opens no dialog', async (t) => {
  const { s, page, run } = await startedExercise(t);
  await page.keyboard.type(NOTE_FIRST);
  const REASON = 'le poste de construction manque';
  // The other window: a dispatcher of its own on the same files.
  const elsewhere = async (cmd, args = {}) => {
    const [, reply] = await dispatchOnce([{ cmd: 'demo_open' }, { cmd, args: { run_id: run, ...args } }],
      { xdgDataHome: s.dispatcher.xdgDataHome });
    assert.ok(reply.ok, `${cmd} elsewhere: ${reply.err}`);
  };
  const resumeHere = async () => {
    await page.click(`.history [data-resume-run="${run}"]`);
    await inWorkshop(page, run);
    assert.equal(await page.inputValue('#signal-note'), NOTE_FIRST, 'the note is lost');
  };
  const rows = [
    { name: 'a signal', other: ['exercise_interrupt', { reason: 'arrêté ailleurs' }],
      act: () => page.click('[data-signal="cannot_find_info"]'),
      stored: 'interrupted', entry: ['Interrompu', ['Reprendre', 'Nouvelle tentative']], console: '#btn-resume-ex',
      then: resumeHere },
    { name: 'an interruption', other: ['exercise_interrupt', { reason: 'arrêté ailleurs' }],
      act: async () => {
        await page.click('#btn-interrupt');
        await page.fill('#interrupt-reason', REASON);
        await page.click('#dlg-interrupt button[type="submit"]');
      },
      stored: 'interrupted', entry: ['Interrompu', ['Reprendre', 'Nouvelle tentative']], console: '#btn-resume-ex',
      then: async () => {
        await resumeHere();
        await page.click('#btn-interrupt');
        assert.equal(await page.inputValue('#interrupt-reason'), REASON, 'the reason is lost');
        // Interrupted here with it, to be resumed from the other window.
        await submitDialog(page, 'dlg-interrupt');
        await page.waitForSelector('#btn-resume-ex');
      } },
    // Resumed elsewhere, the run is taken into this window's workshop, its note in its field.
    { name: 'a resumption', other: ['exercise_resume'],
      act: () => page.click('#btn-resume-ex'),
      stored: 'in_progress', entry: ['Non abouti', []], console: '#signal-note', workshop: true, focus: 'signal-note',
      then: async () => {
        await inWorkshop(page, run);
        assert.equal(await page.inputValue('#signal-note'), NOTE_FIRST, 'the note is lost');
      } },
    { name: 'a finding', other: ['exercise_complete', { succeeded: true, verifier_note: '' }],
      act: async () => {
        await page.click('#btn-complete');
        await page.click('#dlg-complete button[type="submit"]');
      },
      stored: 'completed', entry: ['Abouti', ['Nouvelle tentative']], console: '#btn-retry-ex' },
  ];
  for (const row of rows) {
    await page.evaluate(() => { document.getElementById('live').textContent = ''; });
    await elsewhere(...row.other);
    await row.act();
    await waitText(page, '#exercises-root', CHANGED);
    await waitText(page, '#live', CHANGED);
    const shown = {
      workshop: Boolean(await page.$('#h-workshop')),
      console: Boolean(await page.$(row.console)),
      entry: await historyEntry(page, run),
      dialogs: await page.$$eval('dialog[open]', (dialogs) => dialogs.length),
      // The result, or the workshop's note field, takes the focus, and tells what happened.
      focus: await page.evaluate(() => {
        const el = document.activeElement;
        const told = (el.getAttribute('aria-describedby') || '').split(' ').map((id) => document.getElementById(id)?.textContent);
        return [el.matches('.result-copy') ? 'result' : el.id, told.join(' ')];
      }),
      chip: await page.textContent('#dossier-chip'),
    };
    const workshop = Boolean(row.workshop);
    assert.deepEqual(shown, {
      workshop, console: true, entry: row.entry, dialogs: 0, focus: [row.focus || 'result', CHANGED],
      chip: workshop ? 'Atelier Corvel · exercice en cours' : 'Atelier Corvel',
    }, row.name);
    const stored = (await s.dispatcher.request('exercise_list')).ok.find((x) => x.run.id === run);
    assert.deepEqual([stored.run.state, stored.events.filter((e) => e.lane === 'participant').length], [row.stored, 0], row.name);
    if (row.then) await row.then();
  }
  // Nothing of this window's refused commands was stored: the interruptions are the other window's.
  const { events } = (await s.dispatcher.request('exercise_list')).ok.find((x) => x.run.id === run);
  assert.deepEqual(events.filter((e) => e.payload.message === 'interrompu').map((e) => e.payload.reason),
    ['arrêté ailleurs', 'arrêté ailleurs', REASON]);
});

const interrupted = (reason) => `L’exercice a été interrompu : ${reason}. Un exercice interrompu n’est pas un succès.`;

// Interrupts the workshop's run with that reason, the buttons pressed with Enter (quicker than a
// pointer's press, which waits for the page to be still); resolves once the result has the focus,
// which it takes when the page is done with the reply.
async function interruptWith(page, reason) {
  await pressEnter(page, '#btn-interrupt');
  await page.fill('#interrupt-reason', reason);
  await pressEnter(page, '#dlg-interrupt button[type="submit"]');
  await page.waitForFunction(() => document.activeElement && document.activeElement.matches('#exercises-root .result-copy'));
}

async function pressEnter(page, selector) {
  await page.focus(selector);
  await page.keyboard.press('Enter');
}

// Start times are whole seconds. Begun at the top of one, two start–interrupt pairs usually
// fall in it; on a loaded machine the second start can slip into the next, and then the pair is
// made again on fresh files. Resolves with the session, its data folder and the two runs.
async function twoRunsStartedInOneSecond(t) {
  for (let attempt = 1; ; attempt += 1) {
    const xdgDataHome = sharedDataHome(t);
    const s = await openPage(t, { mode: 'native', xdgDataHome });
    const { page } = s;
    await openDemo(s);
    await enter(s, 'exercises');
    await page.waitForFunction(() => Date.now() % 1000 < 100);
    const runs = [];
    for (const reason of ['z', 'raison C']) {
      assert.equal(await page.textContent('#btn-start-ex'), 'Commencer l’exercice de reprise');
      await pressEnter(page, '#btn-start-ex');
      await page.waitForSelector('#h-workshop');
      runs.push(await workshopRun(page));
      await interruptWith(page, reason);
    }
    const starts = Object.fromEntries((await s.dispatcher.request('exercise_list')).ok.map((x) => [x.run.id, x.run.started_at]));
    if (starts[runs[0]] === starts[runs[1]]) return { s, xdgDataHome, runs };
    assert.ok(attempt < 8, 'eight times the two runs did not start in the same second');
    await s.close();
  }
}

test('native: of two runs of one mission started in the same second, the later one is told, listed first, resumed and found again after a restart', async (t) => {
  const { s, xdgDataHome, runs } = await twoRunsStartedInOneSecond(t);
  const { page } = s;
  const [first, second] = runs;
  assert.notEqual(second, first);
  const ofMission = (await s.dispatcher.request('exercise_list')).ok
    .filter((x) => x.contract.capability_id === NATIVE.publish && x.run.state === 'interrupted').map((x) => x.run.id);
  assert.deepEqual(ofMission.sort(), [first, second].sort());
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'exercise_interrupt').map((c) => c.args),
    [{ run_id: first, reason: 'z' }, { run_id: second, reason: 'raison C' }]);

  assert.equal(await page.textContent('#exercises-root .result-copy'), interrupted('raison C'));
  assert.deepEqual((await historyEntries(page)).slice(0, 2), [[second, 'Interrompu', false], [first, 'Interrompu', false]]);
  assert.deepEqual([await page.textContent(`#run-${second}-summary`), await page.textContent(`#run-${first}-summary`)],
    [interrupted('raison C'), interrupted('z')]);

  assert.equal(await page.textContent('#btn-resume-ex'), 'Reprendre l’exercice interrompu');
  await opened(page, '#btn-resume-ex');
  await inWorkshop(page, second);
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'exercise_resume').map((c) => c.args), [{ run_id: second }]);
  const stored = await storedStates(s);
  assert.deepEqual([stored[second][0], stored[first][0]], ['in_progress', 'interrupted']);
  await s.close();

  // The window started again on the same files.
  const again = await openPage(t, { mode: 'native', xdgDataHome });
  assert.equal(await again.page.textContent('#btn-demo'), 'Reprendre l’exercice en cours');
  await openDemo(again);
  await enter(again, 'exercises');
  await again.page.waitForSelector('#h-workshop');
  assert.equal(await workshopRun(again.page), second);
  assert.deepEqual((await historyEntries(again.page)).slice(0, 2), [[second, 'Non abouti', false], [first, 'Interrompu', false]]);
});

// The participant notes of one run as stored.
async function storedNotes(s, runId) {
  const session = (await s.dispatcher.request('exercise_list')).ok.find((x) => x.run.id === runId);
  return session.events.filter((e) => e.lane === 'participant').map((e) => e.payload.note);
}

// Sends the note field's text with a press on a signal button; resolves once the journal shows
// the run's participant entries numbering `count`.
async function sendNote(page, count) {
  await page.click('[data-signal="cannot_find_info"]');
  await page.waitForFunction((n) => document.querySelectorAll('.lane-participant .journal-item').length === n, count);
}

test('native: a note kept through an interruption comes back with its caret at its end, so that what is typed next follows it', async (t) => {
  const { s, page, run } = await startedExercise(t);
  const resumes = [
    ['« Reprendre l’exercice interrompu »', '#btn-resume-ex'],
    ['the history’s « Reprendre »', `.history [data-resume-run="${run}"]`],
  ];
  for (const [i, [how, resume]] of resumes.entries()) {
    await inWorkshop(page, run);
    await page.keyboard.type('note gardée');
    await closeWith(page, 'dlg-interrupt');
    await page.click(resume);
    await inWorkshop(page, run);
    await page.keyboard.type(', suite');
    assert.equal(await page.inputValue('#signal-note'), 'note gardée, suite', how);
    await sendNote(page, i + 1);
    assert.deepEqual(await storedNotes(s, run), Array(i + 1).fill('note gardée, suite'), how);
  }
});

const LOCKED = 'verrou du dossier tenu par un autre processus';

test('native: words typed while a closing travels and is refused are added once to the note', async (t) => {
  // The command held on its way, then refused, until `release` is called.
  let held = null;
  const s = await openPage(t, { mode: 'native', intercept: (cmd) => (held && held.cmd === cmd ? held.reply : undefined) });
  const { page } = s;
  await openDemo(s);
  await enter(s, 'exercises');
  await opened(page, '#btn-start-ex');
  const run = await workshopRun(page);
  const closings = [['an interruption', 'dlg-interrupt', 'exercise_interrupt'], ['a finding', 'dlg-complete', 'exercise_complete']];
  for (const [i, [name, dialog, cmd]] of closings.entries()) {
    await inWorkshop(page, run);
    await page.keyboard.type('abc');
    let release;
    held = { cmd, reply: new Promise((resolve) => { release = () => resolve({ err: LOCKED }); }) };
    await page.click(dialog === 'dlg-complete' ? '#btn-complete' : '#btn-interrupt');
    await submitDialog(page, dialog);
    // The dialog closed, the note field has the focus while the command travels.
    await inWorkshop(page, run);
    await page.keyboard.type('xyz');
    held = null;
    release();
    await waitText(page, '.exercise-console .refusal:not([hidden])', `Action impossible : ${LOCKED}`);
    await inWorkshop(page, run);
    assert.equal(await page.inputValue('#signal-note'), 'abc xyz', name);
    assert.equal((await storedStates(s))[run][0], 'in_progress', name);
    await sendNote(page, i + 1);
    assert.deepEqual(await storedNotes(s, run), Array(i + 1).fill('abc xyz'), name);
  }
  assert.equal(s.calls.filter((c) => c.cmd === 'exercise_interrupt' || c.cmd === 'exercise_complete').length, 2);
});

test('native: a double press sends one command for its run, and the workshop shows the run as stored', async (t) => {
  // A command held on its way while `held` names it, until `release` is called.
  let held = null;
  const s = await openPage(t, { mode: 'native', intercept: (cmd) => (held && held.cmd === cmd ? held.until : undefined) });
  const { page } = s;
  await openDemo(s);
  await enter(s, 'exercises');
  await opened(page, '#btn-start-ex');
  const run = await workshopRun(page);
  const interrupt = () => closeWith(page, 'dlg-interrupt');
  const rows = [
    { name: '« Reprendre l’exercice interrompu », its command held', cmd: 'exercise_resume', hold: true,
      before: interrupt, press: '#btn-resume-ex', signals: 0 },
    { name: '« Reprendre l’exercice interrompu », its reply as it comes', cmd: 'exercise_resume', hold: false,
      before: interrupt, press: '#btn-resume-ex', signals: 0 },
    { name: 'a signal button, its command held', cmd: 'exercise_signal', hold: true,
      press: '[data-signal="cannot_find_info"]', signals: 1 },
  ];
  const sent = (cmd) => s.calls.filter((c) => c.cmd === cmd).length;
  for (const row of rows) {
    if (row.before) await row.before();
    await page.evaluate(() => { document.getElementById('live').textContent = ''; });
    const before = sent(row.cmd);
    let release = () => {};
    if (row.hold) held = { cmd: row.cmd, until: new Promise((resolve) => { release = () => resolve(undefined); }) };
    await page.dblclick(row.press);
    await callsSettled(page);
    assert.equal(sent(row.cmd), before + 1, `${row.name}: while the first travels`);
    held = null;
    release();
    // The run in the workshop as the reply leaves it.
    await page.waitForFunction(([id, n]) => document.querySelector(`#signal-note[data-run-id="${id}"]`)
      && document.querySelectorAll('.lane-participant .journal-item').length === n, [run, row.signals]);
    await callsSettled(page);
    assert.equal(sent(row.cmd), before + 1, row.name);
    for (const where of ['#live', '#exercises-root']) {
      assert.ok(!(await page.textContent(where)).includes(CHANGED), `${row.name}: ${where} tells a change elsewhere`);
    }
    assert.equal(await page.textContent('#exercises-root .exercise-console .badge'), 'En cours', row.name);
    assert.deepEqual((await storedStates(s))[run], ['in_progress', row.signals], row.name);
    // As after one press, the note field takes what is typed next: on a workshop button a letter
    // would be a signal.
    assert.equal(await page.evaluate(() => {
      const el = document.activeElement;
      return el.id ? `#${el.id}` : el.outerHTML.slice(0, el.outerHTML.indexOf('>') + 1);
    }), '#signal-note', `${row.name}: the focus`);
  }
});
