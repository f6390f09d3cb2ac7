// Screenshots of the welcome screen, of each space and of an exercise with its dialogs at the
// window's four reference sizes, kept under the build tree's artefact folder for a look by eye,
// each checked for boxes that spill out sideways and for a document that scrolls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { SPACES, assertDocumentStill, assertNoSpill, goSpace, openDossier, shootSpace } from './layout-checks.mjs';

const SIZES = [
  { width: 1440, height: 920 },
  { width: 1280, height: 720 },
  { width: 1180, height: 720 },
  { width: 1100, height: 720 },
];

for (const size of SIZES) {
  const label = `${size.width}x${size.height}`;
  test(`at ${label} the welcome screen and every space fit their boxes and the document stays still`, async (t) => {
    const s = await openPage(t, { mode: 'native', viewport: size });
    const { page } = s;
    await page.emulateMedia({ reducedMotion: 'reduce' });

    await page.screenshot({ path: s.artifactPath(`welcome-${label}.png`) });
    await assertNoSpill(page, 'welcome');
    await assertDocumentStill(page, 'welcome');
    const button = await page.locator('#btn-demo').boundingBox();
    assert.ok(button.y + button.height <= size.height, 'the welcome button is below the window’s edge');

    await openDossier(page);
    const chip = await page.evaluate(() => {
      const c = document.getElementById('dossier-chip');
      return { text: c.textContent, whole: c.scrollWidth <= c.clientWidth };
    });
    assert.ok(chip.whole, `the dossier chip «${chip.text}» is cut`);

    for (const space of SPACES) {
      await goSpace(page, space);
      await shootSpace(page, s.artifactPath(`${space}-${label}`));
      await assertNoSpill(page, space);
      await assertDocumentStill(page, space);
    }

    // The spaces once more with the dock closed; where the dock floats over the workspace it stays
    // closed for the exercise below, as an operator would keep it.
    await page.click('#btn-velisse');
    for (const space of SPACES) {
      await goSpace(page, space);
      await shootSpace(page, s.artifactPath(`${space}-${label}-dock-closed`));
      await assertNoSpill(page, `${space} with the dock closed`);
    }
    if (size.width > 1180) await page.click('#btn-velisse');

    // The exercise workshop with a signal in its lanes, the three dialogs, then the history.
    await goSpace(page, 'exercises');
    await page.click('#btn-start-ex');
    await page.waitForSelector('#btn-complete');
    await page.fill('#signal-note', 'le jeton de publication du registre');
    await page.click('[data-signal="cannot_find_info"]');
    await page.waitForSelector('.journal-item.participant');
    await page.mouse.move(1, 1);
    await shootSpace(page, s.artifactPath(`exercises-workshop-${label}`));
    await assertNoSpill(page, 'the workshop');
    await assertDocumentStill(page, 'the workshop');

    for (const [opener, dialog] of [['#btn-complete', 'dlg-complete'], ['#btn-interrupt', 'dlg-interrupt']]) {
      await page.click(opener);
      await page.waitForSelector(`#${dialog}[open]`);
      await page.mouse.move(1, 1);
      await page.screenshot({ path: s.artifactPath(`${dialog}-${label}.png`) });
      await assertNoSpill(page, dialog);
      await page.keyboard.press('Escape');
      await page.waitForSelector(`#${dialog}`, { state: 'hidden' });
    }
    await page.click('#btn-interrupt');
    await page.fill('#interrupt-reason', 'Le repreneur doit partir avant la publication.');
    await page.click('#dlg-interrupt button[type="submit"]');
    await page.waitForSelector('#btn-retry-ex');
    await page.click('#btn-retry-ex');
    await page.waitForSelector('#dlg-retry[open]');
    await page.mouse.move(1, 1);
    await page.screenshot({ path: s.artifactPath(`dlg-retry-${label}.png`) });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#dlg-retry', { state: 'hidden' });
    await shootSpace(page, s.artifactPath(`exercises-after-${label}`));
    await assertNoSpill(page, 'the exercises after an interruption');
    await assertDocumentStill(page, 'the exercises after an interruption');
  });
}
