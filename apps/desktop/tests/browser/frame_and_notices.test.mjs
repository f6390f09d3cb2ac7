// What frames the spaces and what tells of a failure, as a user sees them, against the real
// dispatcher: the refused export's one prefix, the live banner's single row, the skip link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { goSpace, openDossier, rectOf } from './layout-checks.mjs';

test('a refused export says so once, visibly, in the colour of what blocks, and is announced', async (t) => {
  const s = await openPage(t, {
    mode: 'native',
    intercept: (cmd) => (cmd === 'transmission_export' ? { err: 'io : disque plein' } : undefined),
  });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'transmission');
  await page.click('#btn-export-pack');
  await page.waitForSelector('.export-path');
  assert.equal(await page.textContent('.export-path'), 'Export impossible : io : disque plein');
  assert.equal(await page.textContent('#live'), 'Action impossible : io : disque plein');
  assert.equal(await page.$eval('.export-path', (el) => getComputedStyle(el).color), 'rgb(139, 41, 66)');
  assert.ok((await rectOf(page, '.export-path')).height > 0);
});

for (const width of [1440, 1100]) {
  test(`at ${width}px the live banner keeps its text and its button on one row`, async (t) => {
    // A dossier that holds an exercise in progress shows the banner on its overview.
    const s = await openPage(t, {
      mode: 'native',
      viewport: { width, height: 720 },
      before: async (dispatcher) => {
        await dispatcher.request('demo_open');
        const [mission] = (await dispatcher.request('capability_list')).ok;
        await dispatcher.request('exercise_draft_start', { capability_id: mission.id });
      },
    });
    const { page } = s;
    await openDossier(page);
    await page.waitForSelector('.live-banner');
    const text = await rectOf(page, '.live-banner > p');
    const button = await rectOf(page, '.live-banner > .btn');
    assert.ok(button.left >= text.right, 'the button is not after the text');
    assert.ok(button.top < text.bottom && text.top < button.bottom, 'the button has left the text’s row');
    await page.screenshot({ path: s.artifactPath(`live-banner-${width}.png`) });
  });
}

test('the skip link stays outside the window until focused, and never covers the brand mark otherwise', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  const link = () => rectOf(page, '.skip-link');
  assert.ok((await link()).bottom <= 0, 'the skip link shows on the welcome screen');
  await openDossier(page);
  assert.ok((await link()).bottom <= 0, 'the skip link shows in the workspace');
  const covered = await page.evaluate(() => {
    const mark = document.querySelector('.topbar .brand-mark').getBoundingClientRect();
    const hit = document.elementFromPoint(mark.left + 4, mark.top + 4);
    return !hit || !hit.closest('.brand');
  });
  assert.equal(covered, false, 'something covers the brand mark');

  await page.focus('.skip-link');
  const focused = await link();
  assert.deepEqual([focused.left, focused.top], [12, 12]);
  await page.evaluate(() => document.activeElement.blur());
  assert.ok((await link()).bottom <= 0, 'the skip link stays after losing the focus');
});
