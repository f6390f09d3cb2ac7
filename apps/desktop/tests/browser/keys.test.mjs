// Navigation between the six spaces, the dock toggle and the keyboard map.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openDemo, openPage } from './harness.mjs';

let s;
beforeEach(async (t) => {
  s = await openPage(t, { mode: 'fake', internals: true, fake: fakeDossier });
  await openDemo(s);
});

// A small scripted dossier with one mission.
async function fakeDossier(cmd) {
  const answers = {
    demo_open: { organization: { name: 'Atelier Corvel' } },
    overview: { organization_name: 'Atelier Corvel', capabilities: [{ id: 'cap', name: 'Publier' }] },
    capability_list: [{ id: 'cap', name: 'Publier' }],
    exercise_list: [],
    exercise_signal: { contract: { capability_id: 'cap' }, run: { id: 'run', state: 'in_progress' }, events: [] },
  };
  return answers[cmd] ?? null;
}

const shown = () => s.page.evaluate(() => ({
  space: [...document.querySelectorAll('section.space')].filter((x) => !x.hidden).map((x) => x.dataset.space).join(),
  current: [...document.querySelectorAll('.space-btn')].filter((b) => b.getAttribute('aria-current') === 'page').map((b) => b.dataset.space).join(),
  focused: document.activeElement.id,
  live: document.getElementById('live').textContent,
  dockClosed: document.getElementById('app').classList.contains('dock-closed'),
  expanded: document.getElementById('btn-velisse').getAttribute('aria-expanded'),
}));

// The workshop opened on the fake's exercise, as a started one is.
async function startRun() {
  await s.page.evaluate(() => {
    window.__tessel.applySession({ contract: { capability_id: 'cap' }, run: { id: 'run', state: 'in_progress' }, events: [] });
  });
}

async function signalCalls() {
  return s.calls.filter((c) => c.cmd === 'exercise_signal').length;
}

test('digits enter spaces; a digit typed into a field or out of range changes nothing', async () => {
  await s.page.keyboard.press('4');
  assert.deepEqual(await shown(), {
    space: 'exercises', current: 'exercises', focused: 'h-exercises', live: 'Exercices', dockClosed: false, expanded: 'true',
  });
  await s.page.keyboard.press('7');
  assert.equal((await shown()).space, 'exercises');
  await s.page.evaluate(() => {
    const note = document.createElement('textarea');
    note.id = 'typing-probe';
    document.getElementById('exercises-root').append(note);
  });
  await s.page.focus('#typing-probe');
  await s.page.keyboard.press('2');
  assert.equal((await shown()).space, 'exercises');
  assert.equal(await s.page.inputValue('#typing-probe'), '2');
});

test('brackets wrap around the six spaces', async () => {
  await s.page.keyboard.press('[');
  assert.equal((await shown()).space, 'transmission');
  await s.page.keyboard.press(']');
  assert.equal((await shown()).space, 'overview');
  await s.page.keyboard.press(']');
  assert.deepEqual([(await shown()).space, (await shown()).live], ['assets', 'Actifs']);
});

test('space buttons enter their space', async () => {
  await s.page.click('.space-btn[data-space="deps"]');
  const view = await shown();
  assert.deepEqual([view.space, view.current, view.focused], ['deps', 'deps', 'h-deps']);
});

test('C toggles the dock, with Shift too, but not with Control', async () => {
  await s.page.keyboard.press('Control+c');
  assert.equal((await shown()).dockClosed, false);
  await s.page.keyboard.press('c');
  assert.deepEqual([(await shown()).dockClosed, (await shown()).expanded], [true, 'false']);
  await s.page.keyboard.press('Shift+C');
  assert.deepEqual([(await shown()).dockClosed, (await shown()).expanded], [false, 'true']);
  await s.page.click('#btn-velisse');
  assert.equal((await shown()).dockClosed, true);
  await s.page.click('#btn-velisse');
  await s.page.click('#btn-velisse-close');
  assert.equal((await shown()).dockClosed, true);
});

test('Escape closes the open dialog first, then the dock', async () => {
  await s.page.evaluate(() => document.getElementById('dlg-complete').showModal());
  await s.page.keyboard.press('Escape');
  assert.equal(await s.page.evaluate(() => document.getElementById('dlg-complete').open), false);
  assert.equal((await shown()).dockClosed, false);
  await s.page.keyboard.press('Escape');
  assert.equal((await shown()).dockClosed, true);
});

test('behind an open dialog the space, dock and signal keys do nothing', async () => {
  await s.page.keyboard.press('4');
  await startRun();
  await s.page.evaluate(() => document.getElementById('dlg-complete').showModal());
  await s.page.focus('#dlg-complete input[value="true"]');
  for (const key of ['1', ']', 'c', 'a', 'i', 'Control+a']) await s.page.keyboard.press(key);
  const view = await shown();
  assert.deepEqual([view.space, view.dockClosed], ['exercises', false]);
  assert.equal(await signalCalls(), 0);
  assert.equal(await s.page.evaluate(() => document.getElementById('dlg-complete').open), true);
});

test('signal keys act only on the exercises space with a run in progress and no modifier', async () => {
  await startRun();
  await s.page.keyboard.press('i');
  assert.equal(await signalCalls(), 0, 'not on the overview');
  await s.page.keyboard.press('4');
  for (const key of ['Control+i', 'Alt+p', 'Meta+a']) await s.page.keyboard.press(key);
  assert.equal(await signalCalls(), 0, 'not with a modifier');
  assert.equal((await shown()).space, 'exercises');
});

// Each signal hands the focus to the note field: the next one is sent from the button again.
test('on the exercises space with a run in progress, I, P and A send their signals from a workshop button', async () => {
  await s.page.keyboard.press('4');
  await startRun();
  const labels = {
    'Shift+I': 'Je ne trouve pas cette information',
    p: 'La procédure ne correspond pas',
    a: 'Je dois demander une décision au créateur',
  };
  for (const [key, label] of Object.entries(labels)) {
    await s.page.focus('[data-signal="procedure_mismatch"]');
    await s.page.keyboard.press(key);
    await s.page.waitForFunction((text) => document.getElementById('live').textContent === text, label);
  }
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'exercise_signal').map((c) => [c.args.run_id, c.args.kind]), [
    ['run', 'cannot_find_info'], ['run', 'procedure_mismatch'], ['run', 'must_ask_creator'],
  ]);
});
