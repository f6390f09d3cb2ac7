// What frames the spaces and what tells of a failure, as a user sees them, against the real
// dispatcher: the refused export's one prefix, a too long text refused in the words of its field,
// the live banner's single row, the skip link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, submitDialog, waitText } from './harness.mjs';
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

test('a text over the size limit is refused in the words of the field the user filled', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'exercises');
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  const tooLong = 'é'.repeat(100_001);
  const refusal = (field) => `Action impossible : texte trop long pour ${field} : 100 000 caractères au plus`;
  const shown = async (field) => {
    await waitText(page, '.exercise-console .refusal:not([hidden])', refusal(field));
    assert.equal(await page.textContent('#live'), refusal(field));
  };
  const inDialog = async (opener, dialog, fieldId) => {
    await page.click(opener);
    await page.fill(fieldId, tooLong);
    await submitDialog(page, dialog);
  };

  await page.fill('#signal-note', tooLong);
  await page.click('[data-signal="cannot_find_info"]');
  await shown('la note du signal');
  // A refused interruption does not come back by itself; its next opening offers its reason.
  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', tooLong);
  await page.click('#dlg-interrupt button[type="submit"]');
  await shown('la raison de l\'interruption');
  assert.equal(await page.$eval('#dlg-interrupt', (dialog) => dialog.open), false);
  await page.click('#btn-interrupt');
  assert.equal((await page.inputValue('#interrupt-reason')).length, tooLong.length);
  await page.click('#dlg-interrupt [data-close-dlg]');
  await inDialog('#btn-complete', 'dlg-complete', '#verifier-note');
  await shown('la note du vérificateur');

  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', 'Le relais doit partir.');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-retry-ex');
  await inDialog('#btn-retry-ex', 'dlg-retry', '#retry-situation');
  await shown('la situation');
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
