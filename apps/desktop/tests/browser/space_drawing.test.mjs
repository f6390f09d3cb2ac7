// A space is drawn when it is entered after a full redraw, not at the redraw itself: what it shows
// on entering must be what the full redraw draws, and a space drawn before must not keep its old
// drawing once a later full redraw has changed what it shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, pressOutsideFields } from './harness.mjs';
import { openDemo, shownSpace } from './spaces_support.mjs';

const KEYS = [['2', 'assets'], ['3', 'deps'], ['4', 'exercises'], ['5', 'actions'], ['6', 'transmission'], ['1', 'overview']];

test('native: each space shows on entering exactly what the full redraw draws', async (t) => {
  const s = await openPage(t, { mode: 'native', internals: true });
  await openDemo(s);
  const { page } = s;
  for (const [key, id] of KEYS) {
    await pressOutsideFields(page, key);
    await shownSpace(s, id);
    const [entered, redrawn] = await page.evaluate((space) => {
      const section = document.getElementById(`space-${space}`);
      const shown = section.innerHTML;
      window.__tessel.SPACE_DRAWINGS[space]();
      return [shown, section.innerHTML];
    }, id);
    assert.equal(entered, redrawn, id);
    assert.ok(entered.length > 0, id);
  }
});

test('fake: a space drawn before shows the later full redraw once entered again', async (t) => {
  const caps = [{ id: 'cap_a', name: 'Mission A' }, { id: 'cap_b', name: 'Mission B' }];
  const s = await openPage(t, { mode: 'fake', fake: async (cmd, args) => {
    if (cmd === 'capability_list') return caps;
    if (cmd === 'exercise_list') return [];
    if (cmd === 'mission_sheet') return { capability_id: args.capability_id, title: `Fiche de ${args.capability_id}`, version: 3 };
    return {};
  } });
  await openDemo(s);
  const { page } = s;
  await pressOutsideFields(page, '4');
  await shownSpace(s, 'exercises');
  assert.equal(await page.$eval('#sel-ex-cap', (el) => el.value), 'cap_a');
  assert.equal(await page.$('#exercises-root .sheet-card'), null);

  // A mission row selects that mission and redraws every space, from the overview.
  await pressOutsideFields(page, '1');
  await shownSpace(s, 'overview');
  await page.click('#overview-root .mission-list tr[data-id="cap_b"]');
  await shownSpace(s, 'deps');
  await pressOutsideFields(page, '4');
  await shownSpace(s, 'exercises');
  assert.equal(await page.$eval('#sel-ex-cap', (el) => el.value), 'cap_b');
  assert.equal(await page.textContent('#exercises-root .sheet-card h2'), 'Fiche de cap_b');
});

test('native: a full redraw leaves alone what it draws alike, unless the focus is in it', async (t) => {
  const s = await openPage(t, { mode: 'native', internals: true });
  await openDemo(s);
  const { page } = s;
  const marked = () => page.evaluate(() => {
    for (const el of document.querySelectorAll('#velisse-acts button, #overview-root > *')) el.dataset.before = '';
  });
  const redrawn = () => page.evaluate(() => {
    window.__tessel.renderAll();
    const fresh = (selector) => [...document.querySelectorAll(selector)].every((el) => !('before' in el.dataset));
    return { acts: fresh('#velisse-acts button'), overview: fresh('#overview-root > *') };
  });

  // Nothing changed and the focus is elsewhere: the elements drawn before stay.
  await marked();
  await page.evaluate(() => document.getElementById('btn-velisse').focus());
  assert.deepEqual(await redrawn(), { acts: false, overview: false });

  // The focused act is drawn again, so that a screen reader says it anew; the overview stays.
  await page.focus('#velisse-acts button');
  assert.deepEqual(await redrawn(), { acts: true, overview: false });

  // Another act pressed changes the acts' markup: they are drawn again wherever the focus is.
  await marked();
  await page.evaluate(() => document.getElementById('btn-velisse').focus());
  await page.evaluate(() => { window.__tessel.state.velisseAct = 'compare'; });
  assert.deepEqual(await redrawn(), { acts: true, overview: false });
  assert.equal(await page.$eval('#velisse-acts [aria-pressed="true"]', (el) => el.dataset.velisseAct), 'compare');
});
