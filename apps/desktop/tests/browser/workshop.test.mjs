// The takeover workshop in use, against the real dispatcher: typing the next note never sends a
// signal, whatever left the focus where it is, and the buttons stay under the pointer however
// much the sheet taking shape grows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsSettled, submitDialog } from './harness.mjs';
import { openWorkshop } from './layout-checks.mjs';

const NEXT_NOTE = 'la cle a changé';

const signalCount = (s) => s.calls.filter((c) => c.cmd === 'exercise_signal').length;

const participantEntries = (page) => page.$$eval('.journal-item.participant', (items) => items.length);

// Words that hold the three signal keys, the dock's key, two spaces' digits and a bracket.
const READER_NOTE = 'pa i etape 3 c ] ceci pour la suite 4';

// The same after a space, which would press a focused button (a dialog's opener, the dock's
// toggle).
const NOTE_AFTER_A_BUTTON = ` ${READER_NOTE}`;

// The signals stored for the exercise in progress, as the dossier holds them.
async function storedSignals(s) {
  const { ok: runs } = await s.dispatcher.request('exercise_list', {});
  const running = runs.filter((entry) => entry.run.state === 'in_progress');
  assert.equal(running.length, 1, 'not one exercise in progress');
  return running[0].events.filter((event) => event.lane !== 'technical').length;
}

// Presses a signal's key where it acts: on a workshop button, as Tab brings the focus there.
async function pressOnSignal(page, key) {
  await page.focus('[data-signal="cannot_find_info"]');
  await page.keyboard.press(key);
}

// Sends a signal by clicking its button and waits until its reply is drawn.
async function clickSignal(page, kind) {
  const before = await participantEntries(page);
  await page.click(`[data-signal="${kind}"]`);
  await page.waitForFunction((n) => document.querySelectorAll('.journal-item.participant').length > n, before);
}

// Types the next note at once wherever the focus is, as a quick typist does before the page has
// run what the last action queued (a dialog's close event), and checks that it went whole into
// the note field and that no signal left with it.
async function assertTypingIsANote(s, where) {
  const sent = signalCount(s);
  await s.page.keyboard.type(NEXT_NOTE);
  await callsSettled(s.page);
  assert.equal(signalCount(s), sent, `${where}: typing sent a signal`);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'signal-note', `${where}: the focus is not in the note field`);
  const typed = await s.page.inputValue('#signal-note');
  assert.ok(typed.endsWith(NEXT_NOTE), `${where}: the note is not in the field: ${typed}`);
}

for (const kind of ['cannot_find_info', 'procedure_mismatch', 'must_ask_creator']) {
  test(`after a click on the ${kind} signal the next note is typed into the note field`, async (t) => {
    const s = await openWorkshop(t);
    await s.page.fill('#signal-note', 'le jeton du registre');
    await clickSignal(s.page, kind);
    assert.equal(s.calls.filter((c) => c.cmd === 'exercise_signal').at(-1).args.note, 'le jeton du registre');
    await assertTypingIsANote(s, kind);
    assert.equal(await s.page.inputValue('#signal-note'), NEXT_NOTE);
  });
}

// Each row leaves the workshop open after an action that moves or drops the focus.
const FOCUS_PLACES = [
  {
    name: 'a refused signal',
    options: (refuse) => ({ intercept: (cmd) => (refuse.on && cmd === 'exercise_signal' ? { err: 'verrou empoisonné' } : undefined) }),
    act: async (page, refuse) => {
      refuse.on = true;
      await page.fill('#signal-note', 'une note gardée');
      await page.click('[data-signal="cannot_find_info"]');
      await page.waitForSelector('.exercise-console .refusal:not([hidden])');
      refuse.on = false;
    },
  },
  ...['dlg-complete', 'dlg-interrupt'].flatMap((dialog) => [
    ['Annuler', (page) => page.click(`#${dialog} [data-close-dlg]`)],
    ['Escape', (page) => page.keyboard.press('Escape')],
  ].map(([how, close]) => ({
    name: `${dialog} closed with ${how}`,
    act: async (page) => {
      await page.click(dialog === 'dlg-complete' ? '#btn-complete' : '#btn-interrupt');
      await close(page);
      await page.waitForFunction((id) => !document.getElementById(id).open, dialog);
    },
  }))),
  {
    name: 'a resumption from the console, then one from the history',
    act: async (page, refuse, s) => {
      for (const resume of ['#btn-resume-ex', '.history [data-resume-run]']) {
        await page.click('#btn-interrupt');
        await submitDialog(page, 'dlg-interrupt');
        await page.waitForSelector(resume);
        await page.click(resume);
        await page.waitForSelector('#h-workshop');
        await assertTypingIsANote(s, resume);
        await page.fill('#signal-note', '');
      }
    },
  },
  {
    name: 'a new attempt, then the history’s new-attempt dialog cancelled beside it',
    act: async (page, refuse, s) => {
      await page.click('#btn-complete');
      await submitDialog(page, 'dlg-complete');
      await page.click('#btn-retry-ex');
      await submitDialog(page, 'dlg-retry');
      await page.waitForSelector('#h-workshop');
      await assertTypingIsANote(s, 'new attempt');
      await page.fill('#signal-note', '');
      await page.click('.history [data-retry-run]');
      await page.click('#dlg-retry [data-close-dlg]');
      await page.waitForFunction(() => !document.getElementById('dlg-retry').open);
    },
  },
];

for (const place of FOCUS_PLACES) {
  test(`after ${place.name} typing goes into the note field, never into a signal`, async (t) => {
    const refuse = { on: false };
    const s = await openWorkshop(t, place.options ? place.options(refuse) : {});
    await place.act(s.page, refuse, s);
    await assertTypingIsANote(s, place.name);
  });
}

// A quick typist goes on as a dialog closes: sent together with the closing key, the letters
// reach the page before the dialog's close event has moved the focus. None is lost, none is a
// signal.
for (const [dialog, opener] of [['dlg-complete', '#btn-complete'], ['dlg-interrupt', '#btn-interrupt']]) {
  for (const [how, key, focused] of [['Escape', 'Escape', null], ['Annuler pressed with Enter', 'Enter', `#${dialog} [data-close-dlg]`]]) {
    test(`words typed at once as ${dialog} closes with ${how} all go into the note field, none a signal`, async (t) => {
      const s = await openWorkshop(t);
      const { page } = s;
      await page.click(opener);
      if (focused) await page.focus(focused);
      await Promise.all([page.keyboard.press(key), page.keyboard.type(NOTE_AFTER_A_BUTTON)]);
      await callsSettled(page);
      assert.equal(await page.inputValue('#signal-note'), NOTE_AFTER_A_BUTTON);
      assert.equal(signalCount(s), 0, 'a key sent a signal');
      assert.equal(await storedSignals(s), 0, 'a signal was stored');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'signal-note');
    });
  }
}

test('the workshop’s opening puts the focus in the note field', async (t) => {
  const s = await openWorkshop(t);
  await assertTypingIsANote(s, 'opening');
});

const FIVE_BUTTONS = ['[data-signal="cannot_find_info"]', '[data-signal="procedure_mismatch"]',
  '[data-signal="must_ask_creator"]', '#btn-complete', '#btn-interrupt'];

// The buttons' boxes in the workspace's content, so that scrolling the workspace does not count.
function buttonBoxes(page) {
  return page.evaluate((selectors) => {
    const ws = document.getElementById('workspace');
    const frame = ws.getBoundingClientRect();
    return selectors.map((sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return [r.left - frame.left + ws.scrollLeft, r.top - frame.top + ws.scrollTop, r.width, r.height].map(Math.round);
    });
  }, FIVE_BUTTONS);
}

const longNote = (i) => `Note ${i + 1} : ${'le relais de publication demande un accès au registre que personne n’a noté, '.repeat(3)}`.slice(0, 200);

for (const width of [1440, 1280, 1180, 1100]) {
  test(`at ${width}px eight signals with long notes do not move the five buttons, the newest note in view`, async (t) => {
    const s = await openWorkshop(t, { viewport: { width, height: 920 } });
    const { page } = s;
    const opening = await buttonBoxes(page);
    const kinds = ['cannot_find_info', 'procedure_mismatch', 'must_ask_creator'];
    for (let i = 0; i < 8; i += 1) {
      await page.fill('#signal-note', longNote(i));
      const entries = await participantEntries(page);
      if (i % 2 === 0) await page.click(`[data-signal="${kinds[i % 3]}"]`);
      else await pressOnSignal(page, 'ipa'[i % 3]);
      await page.waitForFunction((n) => document.querySelectorAll('.journal-item.participant').length > n, entries);
      const now = await buttonBoxes(page);
      now.forEach((box, b) => box.forEach((v, k) => assert.ok(Math.abs(v - opening[b][k]) <= 2,
        `signal ${i + 1}: ${FIVE_BUTTONS[b]} moved from ${opening[b]} to ${box}`)));
      const newest = await page.$eval('.live-fiche', (fiche) => {
        const box = fiche.getBoundingClientRect();
        const note = fiche.querySelector('.fiche-newest').getBoundingClientRect();
        return { text: fiche.querySelector('.fiche-newest').textContent, inView: note.top >= box.top - 1 && note.bottom <= box.bottom + 1 };
      });
      assert.equal(newest.text, longNote(i).trim());
      assert.ok(newest.inView, `signal ${i + 1}: the newest note is out of the sheet’s view`);
    }
    await page.screenshot({ path: s.artifactPath(`workshop-${width}.png`) });
  });
}

// Each row presses somewhere in the window that sends no signal, as one does to read, scroll or
// select, or on a control that is not the workshop's; `signalFirst` sends a signal first, so that
// the sheet taking shape is drawn.
const PRESSES = [
  { where: 'the contract’s objective, at the workshop’s opening', selector: '.contract .contract-objective' },
  { where: 'the sheet taking shape', selector: '.live-fiche', signalFirst: true },
  { where: 'the journal', selector: '.lanes', signalFirst: true },
  { where: 'the space’s heading', selector: '#space-exercises .deck' },
  { where: 'the history', selector: '.history .panel p' },
  { where: 'the text of Velisse’s note in the dock', selector: '#velisse-root .claim > p:not(.kind)' },
  { where: 'the dock’s lead line', selector: '.dock-lead' },
  { where: 'an act button of the dock', selector: '#velisse-acts [aria-pressed="false"]' },
  { where: 'the dossier chip', selector: '#dossier-chip' },
  { where: 'the top bar’s brand', selector: '.brand-name' },
  { where: 'the dock’s “Fermer”', selector: '#btn-velisse-close' },
  { where: 'the top bar’s dock toggle', selector: '#btn-velisse' },
];

for (const { where, selector, signalFirst } of PRESSES) {
  test(`after a press on ${where}, typing goes into the note field: no signal, no dock, no space change`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    if (signalFirst) await clickSignal(page, 'procedure_mismatch');
    const sent = signalCount(s);
    const stored = await storedSignals(s);
    const dockClosed = () => page.$eval('#app', (app) => app.classList.contains('dock-closed'));
    await page.click(selector);
    const dockPressed = await dockClosed();
    await page.keyboard.type(READER_NOTE);
    await callsSettled(page);
    assert.equal(await page.inputValue('#signal-note'), READER_NOTE, 'the words are not in the note field');
    assert.equal(signalCount(s), sent, 'a key sent a signal');
    assert.equal(await storedSignals(s), stored, 'a signal was stored');
    assert.equal(await dockClosed(), dockPressed, 'a key toggled the dock');
    assert.equal(await page.$eval('#space-exercises', (el) => el.hidden), false, 'a key left the space');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'signal-note');
  });
}

// The dock closed with its button, by pointer or by keyboard: its toggle in the top bar has the
// focus, in view, and the words typed next are a note; after a press, a first space too (a space on
// the toggle that the keyboard reached presses it).
for (const [how, close, typed] of [
  ['a press', (page) => page.click('#btn-velisse-close'), NOTE_AFTER_A_BUTTON],
  ['the keyboard', async (page) => { await page.focus('#btn-velisse-close'); await page.keyboard.press('Enter'); }, READER_NOTE],
]) {
  test(`after the dock is closed with its button by ${how}, the focus is on its toggle and typing records nothing`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    await close(page);
    await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
    const toggle = await page.evaluate(() => {
      const el = document.activeElement;
      const box = el.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { id: el.id, seen: box.width > 0 && box.top >= 0 && box.bottom <= innerHeight && el.contains(hit) };
    });
    assert.deepEqual(toggle, { id: 'btn-velisse', seen: true });
    await page.keyboard.type(typed);
    await callsSettled(page);
    assert.equal(await page.inputValue('#signal-note'), typed);
    assert.equal(signalCount(s), 0, 'a key sent a signal');
    assert.equal(await storedSignals(s), 0, 'a signal was stored');
    assert.equal(await page.$eval('#app', (app) => app.classList.contains('dock-closed')), true, 'a key opened the dock');
  });
}

test('after a press on the sheet taking shape it still scrolls by keys and wheel, the workspace on at its end, and its text can be copied', async (t) => {
  const s = await openWorkshop(t, { viewport: { width: 1280, height: 920 } });
  const { page } = s;
  for (let i = 0; i < 6; i += 1) {
    await page.fill('#signal-note', longNote(i));
    await clickSignal(page, 'cannot_find_info');
  }
  const sent = signalCount(s);
  const ficheTop = () => page.$eval('.live-fiche', (el) => el.scrollTop);
  await page.click('.live-fiche');
  const bottom = await ficheTop();
  assert.ok(bottom > 0, 'the sheet does not overflow');
  await page.keyboard.press('PageUp');
  await page.waitForFunction((at) => document.querySelector('.live-fiche').scrollTop < at, bottom);
  await page.keyboard.press('End');
  await page.waitForFunction((at) => document.querySelector('.live-fiche').scrollTop >= at, bottom);
  // Text selected in it is copied with Control+C, which toggles nothing.
  await page.click('.live-fiche .kicker', { clickCount: 3 });
  const selected = await page.evaluate(() => String(window.getSelection()));
  assert.ok(selected.trim().length > 0, 'no text selected');
  await page.keyboard.press('Control+c');
  assert.equal(await page.evaluate(() => String(window.getSelection())), selected);
  // The sheet is at its end: the wheel over it scrolls the workspace. A wheel step lost or
  // latched to the sheet on a loaded machine is sent again.
  const box = await page.$eval('.live-fiche', (el) => { const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
  await page.mouse.move(...box);
  const before = await page.$eval('#workspace', (el) => el.scrollTop);
  let moved = false;
  for (let step = 0; step < 10 && !moved; step += 1) {
    await page.mouse.wheel(0, 120);
    moved = await page.waitForFunction((at) => document.getElementById('workspace').scrollTop > at, before, { timeout: 1000 })
      .then(() => true, () => false);
  }
  assert.ok(moved, 'the wheel over the sheet at its end does not scroll the workspace');
  assert.equal(signalCount(s), sent);
});
