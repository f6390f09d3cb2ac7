// While an exercise runs on its space, every key does one clear thing: a signal key sends its
// signal from a workshop button only, the focus then in the note field; a space or dock key acts
// off the text fields as at any other time; Space and Enter press a control that the keyboard
// reached; anything else is typing, and arrives in the note field as the field itself takes it,
// wherever the focus was (a command's reply or refusal, a way into the space, the dock, a
// dialog, a press with the pointer): words that begin with a letter go whole into the
// note, none a signal, a space change or the dock's toggle, and the dossier stores what the field
// holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsSettled, submitDialog } from './harness.mjs';
import { openWorkshop } from './layout-checks.mjs';

// Words that hold the three signal keys, the dock's key, two spaces' digits and a bracket.
const TYPED = 'pa i etape 3 c ] ceci pour la suite 4';

const signalCalls = (s) => s.calls.filter((c) => c.cmd === 'exercise_signal');

// The participant signals of every exercise, as the dossier holds them.
async function storedSignals(s) {
  const { ok: runs } = await s.dispatcher.request('exercise_list', {});
  return runs.flatMap((entry) => entry.events.filter((event) => event.lane === 'participant')).length;
}

const focusedId = (page) => page.evaluate(() => document.activeElement.id);

const waitFocus = (page, selector) => page.waitForFunction((sel) => document.activeElement.matches(sel), selector);

const dockClosed = (page) => page.$eval('#app', (app) => app.classList.contains('dock-closed'));

async function enterSpace(page, space) {
  await page.click(`.space-btn[data-space="${space}"]`);
  await waitFocus(page, `#h-${space}`);
}

// The focus brought onto a signal button with Tab, where the keys act, so that a row that goes on
// by keyboard starts from the workshop as an operator would.
async function tabOntoWorkshop(page) {
  await page.focus('[data-signal="cannot_find_info"]');
  await page.keyboard.press('Tab');
  await waitFocus(page, '[data-signal="procedure_mismatch"]');
}

// Leaves the workshop for another space with that space's key, from a workshop button.
async function leaveByKey(page, key, space) {
  await tabOntoWorkshop(page);
  await page.keyboard.press(key);
  await waitFocus(page, `#h-${space}`);
}

// Presses `key` on `selector` brought the focus there as Tab would.
async function pressOn(page, selector, key) {
  await page.focus(selector);
  await page.keyboard.press(key);
}

// Opens a dialog from its workshop button and moves once with Tab inside it (off the field or
// choice its opening focused).
async function openWithTab(page, dialog) {
  await page.click(dialog === 'dlg-complete' ? '#btn-complete' : '#btn-interrupt');
  await page.waitForFunction((id) => document.getElementById(id).contains(document.activeElement), dialog);
  await page.keyboard.press('Tab');
}

// Types the words at once after `row.act` (or together with `row.closing`, as a quick typist goes
// on while a dialog closes), then checks where they went and that nothing else happened.
async function typeAfter(s, row) {
  const { page } = s;
  // Emptied where it stands, the focus left as the last row left it.
  await page.$eval('#signal-note', (field) => { field.value = ''; });
  if (row.act) await row.act(page, s);
  const field = row.field || '#signal-note';
  const before = await page.$eval(field, (el) => ({ value: el.value, start: el.selectionStart, end: el.selectionEnd }));
  const calls = signalCalls(s).length;
  const stored = await storedSignals(s);
  const dock = await dockClosed(page);
  if (row.closing) await Promise.all([row.closing(page), page.keyboard.type(TYPED)]);
  else await page.keyboard.type(TYPED);
  await callsSettled(page);
  const where = row.name;
  assert.equal(await page.inputValue(field), before.value.slice(0, before.start) + TYPED + before.value.slice(before.end),
    `${where}: the words are not whole in ${field}`);
  assert.ok(await page.$eval(field, (el) => el === document.activeElement), `${where}: the focus is not in ${field}`);
  assert.equal(signalCalls(s).length, calls, `${where}: a key sent a signal`);
  assert.equal(await storedSignals(s), stored, `${where}: a signal was stored`);
  assert.equal(await dockClosed(page), dock, `${where}: a key toggled the dock`);
  assert.equal(await page.$eval('#space-exercises', (el) => el.hidden), false, `${where}: a key left the space`);
}

// Runs the rows one after another on one page and tells every row that failed; after a failure
// the workshop is shown again with the dock open, for the next row.
async function typeAfterEach(s, rows) {
  const faults = [];
  for (const row of rows) {
    try {
      await typeAfter(s, row);
    } catch (err) {
      faults.push(err.message.split('\n')[0]);
      await s.page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((dialog) => dialog.close()));
      if (await s.page.$eval('#space-exercises', (el) => el.hidden)) await enterSpace(s.page, 'exercises');
      if (await dockClosed(s.page)) await s.page.click('#btn-velisse');
    }
  }
  assert.deepEqual(faults, []);
}

// Ways the focus moves with the run kept in progress; the rows share one page, in order. The
// mission list keeps the focus after a change, for its arrows: it has a test of its own below.
const MOVES = [
  { name: 'a signal sent with the pointer',
    act: async (page) => {
      await page.click('[data-signal="procedure_mismatch"]');
      await page.waitForSelector('.journal-item.participant');
    } },
  { name: 'the document', act: (page) => page.evaluate(() => document.activeElement.blur()) },
  { name: 'the sheet taking shape, reached with Tab',
    act: async (page) => { await page.focus('#btn-interrupt'); await page.keyboard.press('Tab'); await waitFocus(page, '.live-fiche'); } },
  { name: 'the space button “Exercices”', act: async (page) => { await enterSpace(page, 'overview'); await enterSpace(page, 'exercises'); } },
  { name: 'the space button “Exercices” pressed with Enter',
    act: async (page) => { await leaveByKey(page, '1', 'overview'); await pressOn(page, '.space-btn[data-space="exercises"]', 'Enter'); await waitFocus(page, '#h-exercises'); } },
  { name: 'the number key 4', act: async (page) => { await leaveByKey(page, '1', 'overview'); await page.keyboard.press('4'); await waitFocus(page, '#h-exercises'); } },
  { name: '“]” from the dependencies', act: async (page) => { await leaveByKey(page, '3', 'deps'); await page.keyboard.press(']'); await waitFocus(page, '#h-exercises'); } },
  { name: '“[” from the actions', act: async (page) => { await leaveByKey(page, '5', 'actions'); await page.keyboard.press('['); await waitFocus(page, '#h-exercises'); } },
  { name: '“Retourner à l’exercice” pressed',
    act: async (page) => { await enterSpace(page, 'overview'); await page.click('[data-act="goto-exercise"]'); await waitFocus(page, '#h-exercises'); } },
  { name: '“Retourner à l’exercice” pressed with Enter',
    act: async (page) => { await leaveByKey(page, '1', 'overview'); await pressOn(page, '[data-act="goto-exercise"]', 'Enter'); await waitFocus(page, '#h-exercises'); } },
  ...[['pressed', (page, selector) => page.click(selector)],
    ['pressed with Enter', async (page, selector) => { await tabOntoWorkshop(page); await pressOn(page, selector, 'Enter'); }]].flatMap(([how, press]) => [
    { name: `an act of the dock ${how}`,
      act: async (page) => {
        const act = how === 'pressed' ? 'compare' : 'explain';
        await press(page, `[data-velisse-act="${act}"]`);
        await page.waitForFunction((a) => document.querySelector(`[data-velisse-act="${a}"]`).getAttribute('aria-pressed') === 'true', act);
      } },
    { name: `the dock’s chip of the exercise ${how}`,
      act: async (page) => {
        await page.click('[data-velisse-act="explain"]');
        const chip = '#velisse-root .source-btn:has-text("Exercice de reprise")';
        await page.waitForSelector(chip);
        await press(page, chip);
        await waitFocus(page, '#signal-note');
      } },
  ]),
  { name: 'the dock’s toggle pressed with Enter, twice',
    act: async (page) => { await tabOntoWorkshop(page); await pressOn(page, '#btn-velisse', 'Enter'); await page.keyboard.press('Enter'); } },
  ...['dlg-complete', 'dlg-interrupt'].flatMap((dialog) => [
    { name: `${dialog} opened, Tab inside, closed with Escape`,
      act: (page) => openWithTab(page, dialog), closing: (page) => page.keyboard.press('Escape') },
    { name: `${dialog} opened by Enter, Tab inside, closed with Escape`,
      act: async (page) => {
        await pressOn(page, dialog === 'dlg-complete' ? '#btn-complete' : '#btn-interrupt', 'Enter');
        await page.waitForFunction((id) => document.getElementById(id).contains(document.activeElement), dialog);
        await page.keyboard.press('Tab');
      },
      closing: (page) => page.keyboard.press('Escape') },
    { name: `${dialog} opened, Tab inside, closed with Annuler pressed`,
      act: async (page) => {
        await openWithTab(page, dialog);
        await page.click(`#${dialog} [data-close-dlg]`);
      } },
    { name: `${dialog} opened, Tab inside, closed with Annuler pressed with Enter`,
      act: async (page) => { await openWithTab(page, dialog); await page.focus(`#${dialog} [data-close-dlg]`); },
      closing: (page) => page.keyboard.press('Enter') },
  ]),
];

test('with the focus moved off the workshop’s buttons in every way, words typed at once are a note, none a signal', async (t) => {
  const s = await openWorkshop(t);
  const stored = await storedSignals(s);
  await typeAfterEach(s, MOVES);
  assert.equal(await storedSignals(s), stored + 1, 'only the pointer’s signal is stored');
});

// Every exercise command's reply and refusal with a run in progress after it, in one page:
// `refused` holds the commands answered with a refusal.
test('after every exercise command’s reply or refusal, words typed at once are a note, none a signal', async (t) => {
  const refused = new Set();
  const s = await openWorkshop(t, {
    intercept: (cmd) => (refused.has(cmd) ? { err: 'verrou du dossier tenu par un autre processus' } : undefined),
  });
  const { page } = s;
  const stored = await storedSignals(s);
  const refusing = (cmd, act) => async (...args) => {
    refused.add(cmd);
    try {
      await act(...args);
    } finally {
      refused.delete(cmd);
    }
  };
  const interrupt = async () => {
    await page.click('#btn-interrupt');
    await submitDialog(page, 'dlg-interrupt');
    await page.waitForSelector('#btn-resume-ex');
  };
  const rows = [
    { name: 'the start’s reply' },
    { name: 'a signal’s reply',
      act: async () => {
        await page.click('[data-signal="cannot_find_info"]');
        await page.waitForSelector('.journal-item.participant');
      } },
    { name: 'a signal’s refusal',
      act: refusing('exercise_signal', async () => {
        await page.click('[data-signal="must_ask_creator"]');
        await page.waitForSelector('.exercise-console .refusal:not([hidden])');
      }) },
    { name: 'a finding’s refusal',
      act: refusing('exercise_complete', async () => {
        await openWithTab(page, 'dlg-complete');
        await pressOn(page, '#dlg-complete button[type="submit"]', 'Enter');
        await page.waitForSelector('.exercise-console .refusal:not([hidden])');
      }) },
    { name: 'an interruption’s refusal, its dialog not offered again',
      act: refusing('exercise_interrupt', async () => {
        await openWithTab(page, 'dlg-interrupt');
        await pressOn(page, '#dlg-interrupt button[type="submit"]', 'Enter');
        await page.waitForSelector('.exercise-console .refusal:not([hidden])');
      }) },
    { name: 'a resumption’s reply',
      act: async () => {
        await interrupt();
        await page.click('#btn-resume-ex');
        await page.waitForSelector('#h-workshop');
      } },
    { name: 'a resumption’s refusal in the history (another exercise of the mission runs)',
      act: async () => {
        await interrupt();
        await page.click('#btn-start-ex');
        await page.waitForSelector('#h-workshop');
        await page.click('.history [data-resume-run]');
        await page.waitForSelector('.history .refusal:not([hidden])');
      } },
    { name: 'a new attempt’s refusal in the history',
      act: async () => {
        const interrupted = await page.$eval('.history [data-resume-run]', (b) => b.dataset.resumeRun);
        await page.click(`.history [data-retry-run="${interrupted}"]`);
        await page.keyboard.press('Tab');
        await pressOn(page, '#dlg-retry button[type="submit"]', 'Enter');
        await page.waitForSelector('#exercises-root .refusal:not([hidden])');
      } },
    { name: 'a new attempt’s reply, on another mission’s exercise',
      act: async () => {
        const workshop = await page.$('#signal-note');
        await page.click(`.history .panel:has([data-retry-run]):not(:has([data-resume-run])) [data-retry-run]`);
        await page.keyboard.press('Tab');
        await pressOn(page, '#dlg-retry button[type="submit"]', 'Enter');
        await page.waitForFunction((old) => !old.isConnected && document.activeElement.id === 'signal-note', workshop);
      } },
    { name: 'a finding’s reply, the mission’s other exercise still running',
      act: async () => {
        const finished = await page.$eval('#signal-note', (field) => field.dataset.runId);
        await openWithTab(page, 'dlg-complete');
        await pressOn(page, '#dlg-complete button[type="submit"]', 'Enter');
        // The dossier's other exercise in progress comes back into the workshop.
        await page.waitForFunction((id) => {
          const field = document.getElementById('signal-note');
          return field && field.dataset.runId !== id;
        }, finished);
      } },
  ];
  await typeAfterEach(s, rows);
  assert.deepEqual(signalCalls(s).map((c) => c.args.kind), ['cannot_find_info', 'must_ask_creator']);
  assert.equal(await storedSignals(s), stored + 1, 'only the reply’s signal is stored');
});

// A finding or an interruption submitted, and the words typed at once while it travels: none is
// a signal, before its reply or after.
for (const dialog of ['dlg-complete', 'dlg-interrupt']) {
  test(`words typed at once as ${dialog} is submitted after a Tab inside are no signal`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    const stored = await storedSignals(s);
    await openWithTab(page, dialog);
    await page.focus(`#${dialog} button[type="submit"]`);
    await Promise.all([page.keyboard.press('Enter'), page.keyboard.type(TYPED)]);
    await page.waitForSelector('#btn-start-ex', { state: 'attached' });
    await callsSettled(page);
    assert.equal(signalCalls(s).length, 0, 'a key sent a signal');
    assert.equal(await storedSignals(s), stored, 'a signal was stored');
  });
}

// The participant signals of every exercise, as the dossier holds them: [kind, note].
async function storedNotes(s) {
  const { ok: runs } = await s.dispatcher.request('exercise_list', {});
  return runs.flatMap((entry) => entry.events.filter((event) => event.lane === 'participant')
    .map((event) => [event.payload.kind, event.payload.note]));
}

// Brings the focus onto `selector` with the keyboard, from the stop before it.
async function reachWithTab(page, selector) {
  await page.focus(selector);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  await waitFocus(page, selector);
}

const LABELS = {
  cannot_find_info: 'Je ne trouve pas cette information',
  procedure_mismatch: 'La procédure ne correspond pas',
  must_ask_creator: 'Je dois demander une décision au créateur',
};

const SIGNAL_BUTTONS = Object.keys(LABELS).map((kind) => `[data-signal="${kind}"]`);

// Each row starts with `from` in the note field (the caret at `caret`, else at its end), runs its
// keys, then reads back the note field (`note`) and the signals that the dossier stored since
// (`stored`); the runner tells every row that failed and shows the workshop again with the dock
// open for the next one.
async function eachClearThing(s, rows) {
  const { page } = s;
  const faults = [];
  for (const row of rows) {
    try {
      await page.$eval('#signal-note', (field, [from, caret]) => {
        field.value = from;
        field.setSelectionRange(caret ?? from.length, caret ?? from.length);
      }, [row.from, row.caret]);
      const stored = await storedNotes(s);
      await row.act(page);
      await callsSettled(page);
      assert.equal(await page.inputValue('#signal-note'), row.note, 'the note field');
      assert.deepEqual(await storedNotes(s), [...stored, ...(row.stored || [])], 'the stored signals');
    } catch (err) {
      faults.push(`${row.name}: ${err.message.split('\n').slice(0, 6).join(' ')}`);
      await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((dialog) => dialog.close()));
      if (await page.$eval('#space-exercises', (el) => el.hidden)) await enterSpace(page, 'exercises');
      if (await dockClosed(page)) await page.click('#btn-velisse');
    }
  }
  assert.deepEqual(faults, []);
}

// Space or Enter on each control that the keyboard reached presses it, and types nothing.
const PRESSED_BY_KEY = ['Space', 'Enter'].flatMap((key, k) => [
  { name: `« Actifs » reached with Tab, ${key}`, from: 'Il manque', note: 'Il manque',
    act: async (page) => {
      await reachWithTab(page, '.space-btn[data-space="assets"]');
      await page.keyboard.press(key);
      await waitFocus(page, '#h-assets');
      await enterSpace(page, 'exercises');
    } },
  { name: `« Velisse » reached with Tab, ${key} twice`, from: 'Il manque', note: 'Il manque',
    act: async (page) => {
      await reachWithTab(page, '#btn-velisse');
      await page.keyboard.press(key);
      await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
      await page.keyboard.press(key);
      await page.waitForFunction(() => !document.getElementById('app').classList.contains('dock-closed'));
    } },
  { name: `a dock act reached with Tab, ${key}`, from: 'Il manque', note: 'Il manque',
    act: async (page) => {
      const act = `#velisse-acts button:nth-child(${k + 2})`;
      await reachWithTab(page, act);
      await page.keyboard.press(key);
      await page.waitForFunction((sel) => document.querySelector(sel).getAttribute('aria-pressed') === 'true', act);
    } },
  { name: `a history « Nouvelle tentative » reached with Tab, ${key}`, from: 'Il manque', note: 'Il manque',
    act: async (page) => {
      await reachWithTab(page, '.history [data-retry-run]');
      await page.keyboard.press(key);
      await page.waitForFunction(() => document.getElementById('dlg-retry').open);
      await page.keyboard.press('Escape');
      await waitFocus(page, '#signal-note');
    } },
  { name: `a signal button reached with Tab, ${key}`, from: 'Il manque', note: '', stored: [['must_ask_creator', 'Il manque']],
    act: async (page) => {
      await reachWithTab(page, '[data-signal="must_ask_creator"]');
      await page.keyboard.press(key);
      await waitFocus(page, '#signal-note');
    } },
]);

// After a press with the pointer, outside the controls or on one that is not the workshop's, the
// first space, Delete, Backspace and a paste arrive in the note field as typed there; the note is
// then sent with a press and read back. The clipboard holds « RELEASE.md ».
const PRESSED_THEN_TYPED = [
  ['the space’s heading', '#h-exercises'],
  ['the contract card', '.contract .contract-objective'],
  ['the journal', '.lanes'],
  ['the dock’s empty part', '#velisse', { x: 4, y: 4 }],
  ['the sheet taking shape', '.live-fiche'],
  ['an act of the dock', '#velisse-acts button:nth-child(4)'],
  ['the top bar’s « Exercices »', '.space-btn[data-space="exercises"]'],
].map(([where, selector, position]) => ({
  name: `a press on ${where}, then words, Delete, Backspace and a paste`,
  from: 'Il manquex',
  caret: 9,
  note: '',
  stored: [['cannot_find_info', 'Il manque la cle RELEASE.md']],
  act: async (page) => {
    const press = () => page.click(selector, position ? { position } : {});
    for (const keys of [[' la cle'], ['Delete'], ['Backspace', 'e '], ['Control+V']]) {
      await press();
      for (const key of keys) {
        if (key.length > 1 && !key.includes(' ')) await page.keyboard.press(key);
        else await page.keyboard.type(key);
      }
    }
    await waitFocus(page, '#signal-note');
    await page.click('[data-signal="cannot_find_info"]');
  },
}));

// The Page keys still scroll after such a press; the words typed next are the note.
const SCROLLED = [
  { name: 'a press on the contract card, then the Page keys, then words', from: '', note: 'la cle',
    act: async (page) => {
      const top = () => page.$eval('#workspace', (ws) => ws.scrollTop);
      await page.$eval('#workspace', (ws) => { ws.scrollTop = 0; });
      await page.click('.contract .contract-objective');
      await page.keyboard.press('PageDown');
      await page.waitForFunction(() => document.getElementById('workspace').scrollTop > 0);
      const down = await top();
      await page.keyboard.press('PageUp');
      await page.waitForFunction((at) => document.getElementById('workspace').scrollTop < at, down);
      await page.keyboard.type('la cle');
    } },
];

// The space keys and the dock's, from the heading, whether a space change or a press put the
// focus there; a first key that is none of them starts a note that takes the rest whole.
const NAVIGATION = [
  { name: 'space and dock keys from the heading after a space change', from: 'Il manque', note: 'Il manque',
    act: async (page) => {
      await enterSpace(page, 'exercises');
      for (const [key, heading] of [[']', 'actions'], ['[', 'exercises'], ['1', 'overview'], ['4', 'exercises']]) {
        await page.keyboard.press(key);
        await waitFocus(page, `#h-${heading}`);
      }
      await page.keyboard.press('c');
      assert.equal(await dockClosed(page), true, 'c did not close the dock');
      await page.keyboard.press('c');
      assert.equal(await dockClosed(page), false, 'c did not open the dock');
    } },
];

// After a press that gives the note field the focus, every key is the field's: the space and
// dock keys among the words are typed, and the note holding them is sent and read back.
const TYPED_AFTER_PRESS = [
  ['the space’s heading', '#h-exercises'],
  ['the contract card', '.contract .contract-objective'],
].flatMap(([where, selector]) => ['cle absente', '2 comptes', '[x] ou ]1'].map((words) => ({
  name: `a press on ${where}, then « ${words} »`,
  from: '',
  note: '',
  stored: [['procedure_mismatch', words]],
  act: async (page) => {
    await page.click(selector);
    await waitFocus(page, '#signal-note');
    await page.keyboard.type(words);
    assert.equal(await page.inputValue('#signal-note'), words, 'the words typed');
    await page.click('[data-signal="procedure_mismatch"]');
  },
}))).concat({
  // The press renews how the focus came: the space after it is typed, not a second press.
  name: '« Velisse » reached with Tab, then pressed with the pointer, then « ␣la cle »', from: 'Il manque', note: 'Il manque la cle',
  act: async (page) => {
    await reachWithTab(page, '#btn-velisse');
    await page.click('#btn-velisse');
    await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
    await page.keyboard.type(' la cle');
    await waitFocus(page, '#signal-note');
    assert.equal(await dockClosed(page), true, 'the space pressed « Velisse » again');
    await page.click('#btn-velisse');
  },
});

// A signal key on a workshop button sends one signal with the note, said with it as after a press,
// and puts the focus in the note field, where the words typed next (signal keys and spaces among
// them) are the next note.
const KEY_SIGNALS = [
  ...[...SIGNAL_BUTTONS, '#btn-complete', '#btn-interrupt'].map((button, b) => ({
    where: `${button} reached with Tab from the note field`,
    key: 'ipaIP'[b],
    reach: async (page) => {
      await page.focus('#signal-note');
      for (let tab = 0; tab <= b; tab += 1) await page.keyboard.press('Tab');
      await waitFocus(page, button);
    },
  })),
  { where: 'the button before the sheet, reached with Shift+Tab after a press on the sheet', key: 'a',
    reach: async (page) => {
      await page.click('.live-fiche');
      await page.keyboard.press('Shift+Tab');
      await waitFocus(page, '#btn-interrupt');
    } },
  { where: 'a signal button reached with Tab from the note field after a press in the dock', key: 'p',
    reach: async (page) => {
      await page.click('.dock-lead');
      await page.focus('#signal-note');
      await page.keyboard.press('Tab');
      await waitFocus(page, SIGNAL_BUTTONS[0]);
    } },
].map(({ where, key, reach }, i) => {
  const kind = { i: 'cannot_find_info', p: 'procedure_mismatch', a: 'must_ask_creator' }[key.toLowerCase()];
  return {
    name: `“${key}” on ${where}, then words`,
    from: `avant ${i}`,
    note: 'pa i la cle',
    stored: [[kind, `avant ${i}`]],
    act: async (page) => {
      await reach(page);
      await page.keyboard.press(key);
      await waitFocus(page, '#signal-note');
      await page.keyboard.type('pa i la cle');
      const said = await page.$eval('#signal-note', (field) => field.getAttribute('aria-describedby').split(' ')
        .map((id) => document.getElementById(id).textContent).join(' '));
      assert.equal(said, `${LABELS[kind]} — avant ${i}`, 'the signal is not said with its note');
    },
  };
});

const ESCAPES = [
  { name: 'Escape closes the dialog, a second Escape the dock', from: 'Il manque', note: 'Il manque',
    act: async (page) => {
      await page.click('#btn-interrupt');
      await page.waitForFunction(() => document.getElementById('dlg-interrupt').open);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('dlg-interrupt').open);
      assert.equal(await dockClosed(page), false, 'the first Escape closed the dock');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
      await page.click('#btn-velisse');
    } },
];

test('during a run every key does one clear thing: it acts, presses what the keyboard reached, or is typed as in the note field', async (t) => {
  const s = await openWorkshop(t);
  const { page } = s;
  // Copied with the keys from the contract, for the pastes.
  await page.evaluate(() => {
    document.activeElement.blur();
    getSelection().selectAllChildren(document.querySelector('.contract .contract-grid > div:first-child li'));
  });
  await page.keyboard.press('Control+c');
  await eachClearThing(s, [...PRESSED_BY_KEY, ...NAVIGATION, ...KEY_SIGNALS, ...PRESSED_THEN_TYPED, ...TYPED_AFTER_PRESS,
    ...SCROLLED, ...ESCAPES]);
});

// Reached with Tab from the space's heading, the mission list is walked with the arrows while an
// exercise runs: each arrow chooses the next mission and the list keeps the focus for the next
// arrow. The note being typed and the stored run stay as they were.
test('while an exercise runs, the mission list reached with Tab is walked with the arrows, the focus kept on it', async (t) => {
  const s = await openWorkshop(t);
  const { page } = s;
  const note = 'une note en cours';
  await page.fill('#signal-note', note);
  await page.focus('#h-exercises');
  await page.keyboard.press('Tab');
  await waitFocus(page, '#sel-ex-cap');
  const missions = await page.$$eval('#sel-ex-cap option', (options) => options.map((o) => o.value));
  const first = await page.inputValue('#sel-ex-cap');
  const down = missions.slice(missions.indexOf(first) + 1);
  const steps = [...down.map((id) => ['ArrowDown', id]), ...[...down].reverse().slice(1).concat(first).map((id) => ['ArrowUp', id])];
  assert.ok(down.length >= 2, 'too few missions to walk');
  for (const [key, id] of steps) {
    const list = await page.$('#sel-ex-cap');
    await page.keyboard.press(key);
    // The space drawn again for the mission, the list of the new drawing focused.
    await page.waitForFunction(([old, wanted]) => !old.isConnected && document.activeElement.id === 'sel-ex-cap'
      && document.activeElement.value === wanted, [list, id]);
    assert.equal(await focusedId(page), 'sel-ex-cap', `${key} to ${id}`);
  }
  assert.equal(await page.inputValue('#signal-note'), note);
  assert.equal(signalCalls(s).length, 0);
  const { ok: runs } = await s.dispatcher.request('exercise_list', {});
  const running = runs.filter((entry) => entry.run.state === 'in_progress');
  assert.deepEqual(running.map((entry) => [entry.run.id, entry.events.filter((e) => e.lane === 'participant').length]),
    [[await page.$eval('#signal-note', (field) => field.dataset.runId), 0]]);
});

// Enter presses a button once as the key goes down, in a dialog as outside it: one command is
// sent, and the dossier holds what it did.
test('Enter on a dialog’s buttons and on a workshop button presses each once', async (t) => {
  const s = await openWorkshop(t);
  const { page } = s;
  const sent = (cmd) => s.calls.filter((c) => c.cmd === cmd).length;
  const storedRun = async (id) => {
    const { ok: runs } = await s.dispatcher.request('exercise_list', {});
    return runs.find((entry) => entry.run.id === id).run;
  };
  const runId = await page.$eval('#signal-note', (field) => field.dataset.runId);

  await openWithTab(page, 'dlg-interrupt');
  await pressOn(page, '#dlg-interrupt [data-close-dlg]', 'Enter');
  await page.waitForFunction(() => !document.getElementById('dlg-interrupt').open);
  assert.equal(sent('exercise_interrupt'), 0, 'Annuler sends nothing');

  await openWithTab(page, 'dlg-interrupt');
  await page.fill('#interrupt-reason', 'relais absent');
  await pressOn(page, '#dlg-interrupt button[type="submit"]', 'Enter');
  await page.waitForSelector('#btn-resume-ex');
  await callsSettled(page);
  assert.equal(sent('exercise_interrupt'), 1);
  assert.equal((await storedRun(runId)).state, 'interrupted');

  await pressOn(page, '#btn-resume-ex', 'Enter');
  await page.waitForSelector('#signal-note');
  await callsSettled(page);
  assert.equal(sent('exercise_resume'), 1);
  assert.equal((await storedRun(runId)).state, 'in_progress');
});
