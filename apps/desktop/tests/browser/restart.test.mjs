// The application started again on a dossier whose exercise is still in progress: a first page
// starts the exercise and goes, a second page opens on the same data folder (native mode).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, sharedDataHome, submitDialog } from './harness.mjs';

const DOCS = 'Restaurer la documentation';
const VIEWPORT = { width: 1100, height: 920 };

function pickedMission(page) {
  return page.$eval('#sel-ex-cap option:checked', (o) => o.textContent);
}

async function enterExercises(page) {
  await page.click('.space-btn[data-space="exercises"]');
  await page.waitForSelector('#exercises-root .atelier');
}

test('after a restart the exercises space stays on the running exercise’s mission, through its interruption', async (t) => {
  const xdgDataHome = sharedDataHome(t);
  const first = await openPage(t, { mode: 'native', viewport: VIEWPORT, xdgDataHome });
  await first.page.click('#btn-demo');
  await first.page.waitForSelector('#app:not([hidden])');
  await enterExercises(first.page);
  await first.page.selectOption('#sel-ex-cap', { label: DOCS });
  await first.page.waitForFunction((name) => document.querySelector('#sel-ex-cap option:checked').textContent === name
    && !document.getElementById('space-exercises').hidden, DOCS);
  await first.page.click('#btn-start-ex');
  await first.page.waitForSelector('#h-workshop');
  const docsId = first.calls.find((c) => c.cmd === 'exercise_draft_start').args.capability_id;
  await first.close();

  const s = await openPage(t, { mode: 'native', viewport: VIEWPORT, xdgDataHome });
  const { page } = s;
  assert.equal(await page.textContent('#btn-demo'), 'Reprendre l’exercice en cours');
  await page.click('#btn-demo');
  await page.waitForSelector('#app:not([hidden]) [data-act="goto-exercise"]');
  assert.equal(await page.textContent('#dossier-chip'), 'Atelier Corvel · exercice en cours');

  await enterExercises(page);
  await page.waitForSelector('#h-workshop');
  assert.equal(await pickedMission(page), DOCS);

  await page.click('#btn-interrupt');
  await page.fill('#interrupt-reason', 'pause');
  await submitDialog(page, 'dlg-interrupt');
  await page.waitForSelector('#btn-start-ex');
  assert.equal(await pickedMission(page), DOCS, 'the mission shown once the exercise is interrupted');

  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  const starts = s.calls.filter((c) => c.cmd === 'exercise_draft_start');
  assert.deepEqual(starts.map((c) => c.args.capability_id), [docsId]);
  assert.equal(await pickedMission(page), DOCS);
});
