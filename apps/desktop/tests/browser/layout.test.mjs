// The page's frame and marks at the width limits: the dock's column, the top bar's rows, the
// focus ring, motion, the dossier chip and the graph boxes' combined marks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { openPage, PAGE_DIR } from './harness.mjs';
import { assertDocumentStill, goSpace, openDossier, SPACES } from './layout-checks.mjs';

const GOLD = 'rgb(184, 134, 11)';

test('the style sheet asks for no font file and no outside resource', () => {
  const css = readFileSync(path.join(PAGE_DIR, 'styles.css'), 'utf8');
  for (const forbidden of ['@font-face', '@import', 'url(']) {
    assert.ok(!css.includes(forbidden), `styles.css holds ${forbidden}`);
  }
});

test('the dock keeps its own column down to 1181px and floats over the workspace at 1180px', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1181, height: 720 } });
  const { page } = s;
  await openDossier(page);
  const frame = () => page.evaluate(() => {
    const rect = (id) => document.getElementById(id).getBoundingClientRect();
    return {
      dock: rect('velisse').width,
      dockPosition: getComputedStyle(document.getElementById('velisse')).position,
      workspaceRight: rect('workspace').right,
      dockLeft: rect('velisse').left,
      topbarBottom: document.querySelector('.topbar').getBoundingClientRect().bottom,
      dockTop: rect('velisse').top,
      windowBottom: innerHeight,
      dockBottom: rect('velisse').bottom,
    };
  });
  const wide = await frame();
  assert.equal(wide.dock, 348);
  assert.equal(wide.dockPosition, 'static');
  assert.ok(wide.workspaceRight <= wide.dockLeft, 'the workspace runs under the dock at 1181px');

  await page.setViewportSize({ width: 1180, height: 720 });
  const narrow = await frame();
  assert.equal(narrow.dock, 348);
  assert.equal(narrow.dockPosition, 'absolute');
  assert.equal(narrow.workspaceRight, 1180, 'the workspace keeps a column for the dock at 1180px');
  assert.equal(narrow.dockTop, narrow.topbarBottom);
  assert.equal(narrow.dockBottom, narrow.windowBottom);

  // Closed, the dock is not drawn at either width and the workspace takes the whole width.
  await page.click('#btn-velisse');
  await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
  for (const width of [1180, 1440]) {
    await page.setViewportSize({ width, height: 720 });
    const closed = await page.evaluate(() => ({
      drawn: document.getElementById('velisse').getClientRects().length > 0,
      workspace: document.getElementById('workspace').getBoundingClientRect().width,
    }));
    assert.deepEqual(closed, { drawn: false, workspace: width });
  }
});

// Each block, its space, and its columns above the width limit that makes it one column.
const COLUMN_BLOCKS = [
  { limit: 1280, space: 'overview', selector: '.decision-grid', columns: 3 },
  { limit: 1280, space: 'transmission', selector: '.pack-layout', columns: 2 },
  { limit: 1280, space: 'exercises', selector: '.contract-grid', columns: 2 },
  { limit: 1280, space: 'assets', selector: '.role-card', columns: 3 },
  // The twin table goes beside the graph only where the graph keeps the room it has under the
  // open dock: from 1620px, the dock closed.
  { limit: 1619, space: 'deps', selector: '.deps-panels', columns: 2, dockClosed: true },
  { limit: 1180, space: 'exercises', selector: '.atelier', columns: 2 },
  { limit: 1180, space: 'exercises', selector: '.lanes', columns: 3 },
];

test('each two- or three-column block keeps its columns 1px above its width limit and is one column at it', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1281, height: 720 } });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'exercises');
  await page.click('#btn-start-ex');
  await page.waitForSelector('.lanes');
  const columns = (selector) => page.evaluate((sel) => {
    const el = document.querySelector(sel);
    return el ? getComputedStyle(el).gridTemplateColumns.split(' ').length : 0;
  }, selector);
  const dockOpen = () => page.evaluate(() => !document.getElementById('app').classList.contains('dock-closed'));
  for (const block of COLUMN_BLOCKS) {
    if (Boolean(block.dockClosed) === await dockOpen()) await page.click('#btn-velisse');
    await page.setViewportSize({ width: block.limit + 1, height: 720 });
    await goSpace(page, block.space);
    assert.equal(await columns(block.selector), block.columns, `${block.selector} at ${block.limit + 1}px`);
    await page.setViewportSize({ width: block.limit, height: 720 });
    assert.equal(await columns(block.selector), 1, `${block.selector} at ${block.limit}px`);
  }
});

test('a wheel over a long space scrolls the workspace, never the document', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: 1100, height: 720 } });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'exercises');
  const box = await page.locator('#workspace').boundingBox();
  await page.mouse.move(box.x + 40, box.y + box.height / 2);
  await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => document.getElementById('workspace').scrollTop > 0);
  await assertDocumentStill(page, 'after a wheel over the workspace');
  const scrolling = await page.evaluate(() => ['workspace', 'velisse', 'welcome']
    .map((id) => getComputedStyle(document.getElementById(id)).overflowY));
  assert.deepEqual(scrolling, ['auto', 'auto', 'auto']);
});

// Below this width the six space buttons no longer fit beside the brand, the chip and the dock button.
const NAV_OWN_ROW = 1299;

test('the navigation shares the brand’s row down to 1300px and takes its own row at 1299px', async (t) => {
  const s = await openPage(t, { mode: 'native', viewport: { width: NAV_OWN_ROW + 1, height: 720 } });
  const { page } = s;
  await openDossier(page);
  const bar = () => page.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    return {
      brandBottom: rect('.brand').bottom, navTop: rect('.spaces').top,
      navWidth: rect('.spaces').width, barHeight: rect('.topbar').height,
      chipRight: rect('#dossier-chip').right, dockRight: rect('#btn-velisse').right,
      navScroll: document.querySelector('.spaces').scrollWidth - document.querySelector('.spaces').clientWidth,
    };
  });
  const wide = await bar();
  assert.equal(wide.barHeight, 64);
  assert.ok(wide.navTop < wide.brandBottom, `the navigation has left the brand’s row at ${NAV_OWN_ROW + 1}px`);

  for (const width of [NAV_OWN_ROW, 1100]) {
    await page.setViewportSize({ width, height: 720 });
    const narrow = await bar();
    assert.ok(narrow.navTop >= narrow.brandBottom, `the navigation is not under the brand at ${width}px`);
    assert.ok(narrow.barHeight > 64);
    assert.ok(narrow.chipRight < narrow.dockRight && narrow.dockRight > width - 40, 'the meta group is not at the right');
    assert.equal(narrow.navScroll, 0, 'the six space buttons do not fit on their own row');
  }
});

// The current space's button is bold: the bar keeps its place all the same, on the brand's row
// and on its own, and the width kept for the bold label is never read as a second name.
test('the space buttons keep their places as the current one turns bold, each named once', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  const buttons = () => page.$$eval('.space-btn', (els) => els.map((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, width: r.width, current: el.getAttribute('aria-current') === 'page', weight: getComputedStyle(el).fontWeight };
  }));
  const places = (list) => list.map(({ left, width }) => ({ left, width }));
  for (const width of [1440, 1100]) {
    await page.setViewportSize({ width, height: 720 });
    const first = await buttons();
    for (const [i, space] of SPACES.entries()) {
      await goSpace(page, space);
      const now = await buttons();
      assert.equal(now[i].current && now[i].weight, '650', `${space} at ${width}px: its button is not current in bold`);
      assert.deepEqual(places(now), places(first), `the bar moved when ${space} became current at ${width}px`);
    }
  }
  const cdp = await s.context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const labels = await page.$$eval('.space-btn', (els) => els.map((el) => el.textContent));
  const named = nodes.filter((n) => !n.ignored && n.role && n.role.value === 'button' && n.name
    && labels.some((label) => n.name.value.includes(label)));
  assert.deepEqual(named.map((n) => n.name.value), labels);
});

test('keyboard focus shows a gold ring outside the element and pointer focus shows none', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  const ring = () => page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return { style: style.outlineStyle, width: style.outlineWidth, color: style.outlineColor, offset: style.outlineOffset };
  });

  // A click moves the focus to the space's heading, which shows no ring; Tab then moves it by key.
  await page.click('.space-btn[data-space="deps"]');
  assert.equal((await ring()).style, 'none', 'the focus after a click shows a ring');
  await page.keyboard.press('Tab');
  assert.deepEqual(await ring(), { style: 'solid', width: '2px', color: GOLD, offset: '3px' });
  await page.screenshot({ path: s.artifactPath('focus-ring.png') });
});

test('with reduced motion the welcome screen is drawn at once; otherwise it rises into place', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  const { page } = s;
  const motion = () => page.evaluate(() => ['#welcome-title', '#welcome-lead', '#btn-demo'].map((sel) => {
    const style = getComputedStyle(document.querySelector(sel));
    return `${style.animationName} ${style.animationDelay}`;
  }));
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  assert.deepEqual(await motion(), ['rise 0s', 'rise 0.08s', 'rise 0.16s']);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.deepEqual(await motion(), ['none 0s', 'none 0s', 'none 0s']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.btn')).transitionDuration), '0s');
});

test('a long organisation name is cut with an ellipsis at 220px in the dossier chip', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  const chip = await page.evaluate(() => {
    const c = document.getElementById('dossier-chip');
    c.textContent = 'Coopérative intercommunale de maintenance des réseaux d’eau · relecture';
    const style = getComputedStyle(c);
    return { width: c.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight), cut: c.scrollWidth > c.clientWidth, ellipsis: style.textOverflow };
  });
  assert.deepEqual(chip, { width: 220, cut: true, ellipsis: 'ellipsis' });
});

test('graph boxes combine their marks: the path’s wine wins over selection, the dash over the kind', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  const strokes = await page.evaluate(() => {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    const boxes = {
      selectedOnPath: 'role is-selected is-path',
      selected: 'document is-selected',
      unavailableMission: 'capability is-unavailable',
      unavailablePath: 'technical_dependency is-path is-unavailable',
    };
    const out = {};
    document.getElementById('graph-root').append(svg);
    for (const [name, classes] of Object.entries(boxes)) {
      const rect = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      rect.setAttribute('class', 'node-shape ' + classes);
      svg.append(rect);
      const style = getComputedStyle(rect);
      out[name] = [style.stroke, style.strokeWidth, style.fill, style.strokeDasharray];
    }
    svg.remove();
    return out;
  });
  assert.deepEqual(strokes, {
    selectedOnPath: ['rgb(139, 41, 66)', '2px', 'rgb(255, 255, 255)', 'none'],
    selected: [GOLD, '2.25px', 'rgb(255, 255, 255)', 'none'],
    unavailableMission: ['rgb(22, 36, 58)', '1.25px', 'rgb(243, 244, 246)', '4px, 3px'],
    unavailablePath: ['rgb(139, 41, 66)', '2px', 'rgb(243, 244, 246)', '4px, 3px'],
  });
});
