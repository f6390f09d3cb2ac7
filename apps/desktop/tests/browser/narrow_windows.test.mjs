// Narrow windows and the dock, on the real dispatcher: the top bar's space buttons, what the open
// floating dock may cover, the workshop within the window's height, the graph's room and where the
// focus lands after the steps of an exercise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, submitDialog, waitText } from './harness.mjs';
import { goSpace, openDossier, SPACES } from './layout-checks.mjs';

const HEIGHT = 920;

async function startExercise(page) {
  await goSpace(page, 'exercises');
  await page.click('#btn-start-ex');
  await page.waitForSelector('#h-workshop');
  await waitText(page, '#live', 'Exercice commencé.');
}

// Runs in the page: whether two rectangles share any area.
function overlapping(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

test('every space button is whole beside the chip and the dock button from 1100 to 1920, with and without the chip’s suffix', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1920, height: HEIGHT } });
  const { page } = s;
  await openDossier(page);
  const widths = [1920, 1620, 1440, 1300, 1299, 1280, 1240, 1181, 1180, 1101, 1100];
  const faults = async (chip) => {
    const found = [];
    for (const width of widths) {
      await page.setViewportSize({ width, height: HEIGHT });
      found.push(...await page.evaluate(([w, overlaps]) => {
        const near = new Function(`return ${overlaps}`)();
        const nav = document.querySelector('.spaces');
        const style = getComputedStyle(nav);
        const box = nav.getBoundingClientRect();
        // The navigation's padding is where its faded edges are drawn.
        const inner = { left: box.left + parseFloat(style.paddingLeft), right: box.right - parseFloat(style.paddingRight) };
        const others = ['dossier-chip', 'btn-velisse'].map((id) => document.getElementById(id).getBoundingClientRect());
        return [...nav.querySelectorAll('.space-btn')].flatMap((button) => {
          const r = button.getBoundingClientRect();
          const whole = r.left >= inner.left - 0.5 && r.right <= inner.right + 0.5;
          const covered = others.some((o) => near(r, o));
          return whole && !covered ? [] : [`${w}px: « ${button.textContent} » ${whole ? 'covered' : 'cut'}`];
        });
      }, [width, overlapping.toString()]));
    }
    return found.map((fault) => `${chip}: ${fault}`);
  };
  const plain = await faults(await page.textContent('#dossier-chip'));
  await page.setViewportSize({ width: 1440, height: HEIGHT });
  await startExercise(page);
  assert.equal(await page.textContent('#dossier-chip'), 'Atelier Corvel · exercice en cours');
  const running = await faults('Atelier Corvel · exercice en cours');
  assert.deepEqual([...plain, ...running], []);
});

// Every control of the shown space that Tab or the pointer reaches, against the dock's rectangle.
function controlsUnderDock(overlaps) {
  const near = new Function(`return ${overlaps}`)();
  const dock = document.getElementById('velisse').getBoundingClientRect();
  const reachable = 'a[href], button:not([disabled]), input, select, textarea, [tabindex]:not([tabindex="-1"])';
  const workspace = document.getElementById('workspace');
  return [...workspace.querySelectorAll(reachable)]
    .filter((el) => el.getClientRects().length > 0 && near(el.getBoundingClientRect(), dock))
    .map((el) => el.id || el.getAttribute('data-act') || el.textContent.trim().slice(0, 40));
}

test('at 1180 and 1100 the open floating dock covers no control of any space, an exercise in progress', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1180, height: HEIGHT } });
  const { page } = s;
  await openDossier(page);
  await startExercise(page);
  const under = [];
  for (const width of [1180, 1100]) {
    await page.setViewportSize({ width, height: HEIGHT });
    const dock = await page.$eval('#velisse', (el) => {
      const style = getComputedStyle(el);
      return { position: style.position, shadow: style.boxShadow !== 'none', drawn: el.getClientRects().length > 0 };
    });
    assert.deepEqual(dock, { position: 'absolute', shadow: true, drawn: true }, `the dock floats at ${width}px`);
    for (const space of SPACES) {
      await goSpace(page, space);
      // The whole length of the space, as Tab and the wheel go through it.
      for (const name of await page.evaluate(async ([overlaps, listUnder]) => {
        const ws = document.getElementById('workspace');
        const found = new Set();
        const find = new Function(`return ${listUnder}`)();
        for (let top = 0; ; top += ws.clientHeight / 2) {
          ws.scrollTop = top;
          for (const name of find(overlaps)) found.add(name);
          if (top >= ws.scrollHeight - ws.clientHeight) break;
        }
        ws.scrollTop = 0;
        return [...found];
      }, [overlapping.toString(), controlsUnderDock.toString()])) under.push(`${width}px ${space}: ${name}`);
    }
  }
  assert.deepEqual(under, []);
});

// Runs in the page: the words of the cells under `selector` that run over two lines.
function brokenWords(selector) {
  return [...document.querySelectorAll(selector)].flatMap((cell) => {
    const text = cell.firstChild && cell.firstChild.nodeType === Node.TEXT_NODE ? cell.firstChild : null;
    if (!text) return [];
    const range = document.createRange();
    return [...text.data.matchAll(/[^\s-]+/g)].flatMap((word) => {
      range.setStart(text, word.index);
      range.setEnd(text, word.index + word[0].length);
      return range.getClientRects().length > 1 ? [word[0]] : [];
    });
  });
}

test('at 1180 and 1100 beside the open floating dock, the missions’ names keep their words whole', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1180, height: HEIGHT } });
  const { page } = s;
  await openDossier(page);
  const broken = [];
  for (const width of [1180, 1100]) {
    await page.setViewportSize({ width, height: HEIGHT });
    const words = await page.evaluate(brokenWords, '#overview-root .mission-list tbody td:first-child');
    broken.push(...words.map((word) => `${width}px: « ${word} »`));
  }
  assert.deepEqual(broken, []);
});

test('at 1180 and 1100, 920 high, the note field, the five buttons and the full sheet taking shape fit in the window', async (t) => {
  for (const width of [1180, 1100]) {
    const s = await openPage(t, { mode: 'native', viewport: { width, height: HEIGHT } });
    const { page } = s;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openDossier(page);
    await startExercise(page);
    for (let i = 1; i <= 8; i += 1) {
      await page.fill('#signal-note', `une note assez longue pour tenir sur toute une ligne de la fiche en formation, et même un peu plus loin, la ${i}e`);
      await page.click('[data-signal="procedure_mismatch"]');
      await waitText(page, '.live-fiche', `la ${i}e`);
    }
    const outside = await page.evaluate(() => {
      const ws = document.getElementById('workspace').getBoundingClientRect();
      const parts = ['label[for="signal-note"]', '#signal-note', '[data-signal]', '#btn-complete', '#btn-interrupt', '.live-fiche'];
      return parts.flatMap((sel) => [...document.querySelectorAll(sel)]).filter((el) => {
        const r = el.getBoundingClientRect();
        return r.top < ws.top || r.bottom > ws.bottom;
      }).map((el) => el.id || el.getAttribute('data-signal') || el.className || el.tagName);
    });
    assert.deepEqual(outside, [], `at ${width}px`);
    const fiche = await page.$eval('.live-fiche', (el) => el.scrollHeight > el.clientHeight);
    assert.ok(fiche, 'the sheet taking shape holds more than its full height');
    await s.close();
  }
});

test('the graph never has less room with the dock closed than with it open', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1440, height: HEIGHT } });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'deps');
  const graphWidth = () => page.$eval('#graph-root', (el) => el.getBoundingClientRect().width);
  const narrower = [];
  for (const width of [1100, 1180, 1181, 1280, 1281, 1440, 1619, 1620, 1920]) {
    await page.setViewportSize({ width, height: HEIGHT });
    const open = await graphWidth();
    await page.click('#btn-velisse');
    await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
    const closed = await graphWidth();
    await page.click('#btn-velisse');
    await page.waitForFunction(() => !document.getElementById('app').classList.contains('dock-closed'));
    if (closed < open) narrower.push(`${width}px: ${closed}px closed, ${open}px open`);
  }
  assert.deepEqual(narrower, []);
});

// Runs in the page: the focused element, and the note field's label with it, whole in the
// workspace's visible part (below the top bar).
function focusOutOfView() {
  const ws = document.getElementById('workspace').getBoundingClientRect();
  const focused = document.activeElement;
  const shown = [focused, ...(focused.labels ? [...focused.labels] : [])];
  return shown.filter((el) => {
    const r = el.getBoundingClientRect();
    return r.top < ws.top || r.bottom > ws.bottom || r.height === 0;
  }).map((el) => `${el.tagName.toLowerCase()}#${el.id} «${el.textContent.trim().slice(0, 30)}»`);
}

test('after an interruption, a resumption and a finding, what takes the focus is whole in view below the top bar', async (t) => {
  for (const width of [1100, 1180, 1440]) {
    const s = await openPage(t, { mode: 'native', viewport: { width, height: HEIGHT } });
    const { page } = s;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openDossier(page);
    await startExercise(page);
    const seen = [];
    const look = async (step) => {
      for (const fault of await page.evaluate(focusOutOfView)) seen.push(`${width}px, ${step}: ${fault}`);
    };

    await page.click('#btn-interrupt');
    await page.fill('#interrupt-reason', 'accès manquant');
    await submitDialog(page, 'dlg-interrupt');
    await page.waitForSelector('#btn-resume-ex');
    await waitText(page, '#live', 'nterrompu');
    await look('interruption');

    await page.click('#btn-resume-ex');
    await page.waitForSelector('#h-workshop');
    await waitText(page, '#live', 'Exercice repris.');
    await look('resumption');

    await page.click('#btn-complete');
    await submitDialog(page, 'dlg-complete');
    await page.waitForSelector('#btn-start-ex');
    await page.waitForFunction(() => document.activeElement && document.activeElement.closest('#space-exercises'));
    await look('finding');
    assert.deepEqual(seen, []);
    await s.close();
  }
});
