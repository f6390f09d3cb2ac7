// Screenshots of the welcome screen and of each space at the window's four reference sizes, kept
// under the build tree's artefact folder for a look by eye, each checked for boxes that spill out
// sideways and for a document that scrolls.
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
  });
}
