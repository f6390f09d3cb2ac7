// The workshop's interruption, resumption and new attempt against the real dispatcher: the note
// being typed and the interruption's reason are neither lost nor sent again, a submitted dialog
// moves the workspace once, and the focus tells a screen reader what the last action did, once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { submitDialog } from './harness.mjs';
import { openWorkshop } from './layout-checks.mjs';

async function interrupt(page, reason = '') {
  await page.click('#btn-interrupt');
  if (reason) await page.fill('#interrupt-reason', reason);
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
}

// Waits until the workshop drawn now (if any) is gone and another one is up.
async function nextWorkshop(page, act) {
  const field = await page.$('#signal-note');
  await act();
  await page.waitForFunction((old) => !(old && old.isConnected) && document.getElementById('signal-note'), field);
}

const UNSENT = 'le registre demande un second facteur';

// Each row leaves a typed note unsent, then brings the workshop back: the same exercise gives
// the note back, another exercise starts empty.
const RETURNS = [
  { how: 'an interruption resumed from the console', kept: true,
    act: async (page) => { await interrupt(page); await page.click('#btn-resume-ex'); } },
  { how: 'an interruption resumed from the history', kept: true,
    act: async (page) => { await interrupt(page); await page.click('.history [data-resume-run]'); } },
  { how: 'a new attempt opened from the history beside the workshop', kept: false,
    act: async (page) => { await page.click('.history [data-retry-run]'); await submitDialog(page, 'dlg-retry'); } },
];

for (const { how, kept, act } of RETURNS) {
  test(`a note typed and not sent, then ${how}: ${kept ? 'the note is still in the field' : 'the field is empty'}`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    await page.fill('#signal-note', UNSENT);
    await nextWorkshop(page, () => act(page));
    assert.equal(await page.inputValue('#signal-note'), kept ? UNSENT : '');
    assert.equal(s.calls.filter((c) => c.cmd === 'exercise_signal').length, 0, 'the note was sent');
  });
}

test('the interruption dialog opens empty after an interruption sent, and after Annuler keeps what was typed, the caret at its end', async (t) => {
  const s = await openWorkshop(t);
  const { page } = s;
  await interrupt(page, 'premier motif');
  await nextWorkshop(page, () => page.click('#btn-resume-ex'));
  await page.click('#btn-interrupt');
  assert.equal(await page.inputValue('#interrupt-reason'), '', 'the reason sent is offered again');
  await page.keyboard.type('second motif');
  await page.keyboard.press('Home');
  await page.click('#dlg-interrupt [data-close-dlg]');
  await page.click('#btn-interrupt');
  const field = await page.evaluate(() => {
    const el = document.activeElement;
    return { id: el.id, value: el.value, start: el.selectionStart, end: el.selectionEnd };
  });
  assert.deepEqual(field, { id: 'interrupt-reason', value: 'second motif', start: 12, end: 12 });
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'exercise_interrupt').map((c) => c.args.reason),
    ['premier motif', 'second motif']);
});

// The exercises as the dossier holds them, newest first: { id, state, finding, reason }, the
// finding and the interruption's reason as their journal entries hold them.
async function storedRuns(s) {
  const { ok } = await s.dispatcher.request('exercise_list', {});
  return ok.map(({ run, events }) => {
    const finding = events.find((event) => event.lane === 'verifier');
    const interruption = events.find((event) => event.payload.message === 'interrompu');
    return {
      id: run.id,
      state: run.state,
      finding: finding ? finding.payload : null,
      reason: interruption ? interruption.payload.reason : null,
    };
  });
}

// The finding dialog's choice and note as shown.
const findingShown = (page) => page.evaluate(() => ({
  succeeded: document.querySelector('#form-complete input[name="succeeded"]:checked').value,
  note: document.getElementById('verifier-note').value,
}));

const FAILED = { succeeded: 'false', note: 'le registre refuse le jeton' };

for (const [how, close] of [['Annuler', (page) => page.click('#dlg-complete [data-close-dlg]')],
  ['Escape', (page) => page.keyboard.press('Escape')]]) {
  test(`the finding dialog closed with ${how} keeps its answer for its exercise; once stored, the next exercise’s dialogs open new`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    await page.click('#btn-complete');
    await page.check('#form-complete input[value="false"]');
    await page.fill('#verifier-note', FAILED.note);
    await close(page);
    await page.waitForFunction(() => !document.getElementById('dlg-complete').open);
    // A reason typed and left in the interruption dialog of the same exercise.
    await page.click('#btn-interrupt');
    await page.fill('#interrupt-reason', 'une raison laissée');
    await page.click('#dlg-interrupt [data-close-dlg]');
    await page.click('#btn-complete');
    assert.deepEqual(await findingShown(page), FAILED, 'the answer of this exercise is gone');
    await submitDialog(page, 'dlg-complete');
    await page.waitForSelector('.result-copy');
    const [first] = await storedRuns(s);
    assert.deepEqual([first.state, first.finding], ['completed', { succeeded: false, note: FAILED.note }]);

    await page.click('#btn-start-ex');
    await page.waitForSelector('#h-workshop');
    await page.click('#btn-interrupt');
    assert.equal(await page.inputValue('#interrupt-reason'), '', 'the other exercise’s reason is offered');
    await page.click('#dlg-interrupt [data-close-dlg]');
    await page.click('#btn-complete');
    assert.deepEqual(await findingShown(page), { succeeded: 'true', note: '' }, 'the stored finding is offered again');
    await submitDialog(page, 'dlg-complete');
    await page.waitForSelector('.result-copy');
    // By identifier: runs started in one second may list in either order.
    const runs = Object.fromEntries((await storedRuns(s)).map((run) => [run.id, run]));
    const second = s.calls.filter((c) => c.cmd === 'exercise_complete').at(-1).args.run_id;
    assert.notEqual(second, first.id);
    assert.deepEqual([runs[second].finding, runs[first.id].finding], [{ succeeded: true, note: '' }, { succeeded: false, note: FAILED.note }]);
  });
}

test('an interruption refused by the dossier keeps its reason for the next opening, which is stored once accepted', async (t) => {
  const refuse = { on: true };
  const s = await openWorkshop(t, {
    intercept: (cmd) => (refuse.on && cmd === 'exercise_interrupt' ? { err: 'verrou du dossier tenu par un autre processus' } : undefined),
  });
  const { page } = s;
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', 'le poste de construction manque');
  await page.click('#dlg-interrupt button[type="submit"]');
  // The workshop stays, its dialog closed: it opens again only when asked.
  await page.waitForSelector('.exercise-console .refusal:not([hidden])');
  await page.waitForFunction(() => document.activeElement.id === 'signal-note');
  assert.equal(await page.$eval('#dlg-interrupt', (dialog) => dialog.open), false);
  assert.equal((await storedRuns(s))[0].state, 'in_progress');
  await page.click('#btn-interrupt');
  assert.equal(await page.inputValue('#interrupt-reason'), 'le poste de construction manque');
  refuse.on = false;
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-resume-ex');
  const [run] = await storedRuns(s);
  assert.deepEqual([run.state, run.reason], ['interrupted', 'le poste de construction manque']);
  await page.click('#btn-resume-ex');
  await page.waitForSelector('#h-workshop');
  await page.click('#btn-interrupt');
  assert.equal(await page.inputValue('#interrupt-reason'), '', 'the stored reason is offered again');
});

// The workspace's scroll position at each frame from the submit on, as the user sees it.
async function watchScroll(page) {
  await page.evaluate(() => {
    const ws = document.getElementById('workspace');
    window.scrollSeen = [ws.scrollTop];
    const sample = () => {
      if (window.scrollSeen.at(-1) !== ws.scrollTop) window.scrollSeen.push(ws.scrollTop);
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });
}

for (const [dialog, opener] of [['dlg-interrupt', '#btn-interrupt'], ['dlg-complete', '#btn-complete']]) {
  test(`submitting ${dialog} with the note field out of view moves the workspace once, to the result`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    // The opener at the top of the workspace, the note field above it out of view.
    await page.$eval(opener, (button) => {
      const ws = document.getElementById('workspace');
      ws.scrollTop += button.getBoundingClientRect().top - ws.getBoundingClientRect().top - 4;
    });
    await page.click(opener);
    await watchScroll(page);
    await submitDialog(page, dialog);
    await page.waitForFunction(() => document.activeElement.matches('.result-copy'));
    // Two frames more, for a movement that would follow.
    await page.evaluate(() => new Promise((resolve) => { requestAnimationFrame(() => requestAnimationFrame(resolve)); }));
    const seen = await page.evaluate(() => window.scrollSeen);
    assert.ok(seen.length <= 2, `the workspace moved ${seen.length - 1} times: ${seen.join(' → ')}`);
  });
}

// What a screen reader says of the focused element, as the browser computes it: its name (or,
// without one, its text when it is no field), then its description.
async function focusedHeard(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { result } = await cdp.send('Runtime.evaluate', { expression: 'document.activeElement' });
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { objectId: result.objectId, fetchRelatives: false });
    const own = await page.evaluate(() => (document.activeElement.matches('input, textarea') ? '' : document.activeElement.textContent));
    const value = (property) => (nodes[0][property] ? nodes[0][property].value : '');
    return { name: value('name'), own, description: value('description') };
  } finally {
    await cdp.detach();
  }
}

// What the live region said last: the focus tells the same.
const announced = (page) => page.$eval('#live', (el) => el.textContent);

// Each row ends an action with the focus where the next step is; it says what the action did.
const OUTCOMES = [
  { after: 'a signal sent with the pointer, with its note', focus: '#signal-note',
    act: async (page) => {
      await page.fill('#signal-note', 'le jeton du registre');
      await page.click('[data-signal="cannot_find_info"]');
      await page.waitForSelector('.journal-item.participant');
    },
    told: () => 'Je ne trouve pas cette information — le jeton du registre' },
  { after: 'a signal sent with the pointer, without note', focus: '#signal-note',
    act: async (page) => {
      await page.click('[data-signal="must_ask_creator"]');
      await page.waitForSelector('.journal-item.participant');
    },
    told: () => 'Je dois demander une décision au créateur' },
  { after: 'the finding submitted', focus: '.result-copy',
    act: async (page) => {
      await page.click('#btn-complete');
      await submitDialog(page, 'dlg-complete');
      await page.waitForSelector('.result-copy');
    },
    told: announced },
  { after: 'the interruption submitted', focus: '.result-copy',
    act: (page) => interrupt(page, 'la clé manque'),
    told: announced },
  { after: 'the new-attempt dialog submitted', focus: '#signal-note',
    act: async (page) => {
      await interrupt(page);
      await nextWorkshop(page, async () => { await page.click('#btn-retry-ex'); await submitDialog(page, 'dlg-retry'); });
    },
    told: () => 'Nouvelle tentative. Nouvelle autorisation, nouveau contrat.' },
];

for (const { after, focus, act, told } of OUTCOMES) {
  test(`after ${after}, the focus tells what happened, once`, async (t) => {
    const s = await openWorkshop(t);
    const { page } = s;
    await act(page);
    await page.waitForFunction((selector) => document.activeElement.matches(selector), focus);
    const expected = await told(page);
    assert.ok(expected, 'nothing to tell');
    const heard = await focusedHeard(page);
    const said = [heard.name || heard.own, heard.description];
    assert.equal(said.filter((text) => text.includes(expected)).length, 1, JSON.stringify(heard));
    assert.ok(said.includes(expected), JSON.stringify(heard));
  });
}
