// The dependencies space as a user sees it in the window at its opening size (1440 × 920, the dock
// open), against the real dispatcher: the graph's share of the width, the revealed level in view,
// the reveal button under the pointer that pressed it, the legend, the keyboard ring on a box, the
// disabled rupture list and the operator boxes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, waitText } from './harness.mjs';
import { countColour, decodePng, goSpace, inside, openDossier, rectOf } from './layout-checks.mjs';

const GOLD = [184, 134, 11];

async function openDeps(t, options = {}) {
  const s = await openPage(t, { mode: 'native', ...options });
  await s.page.emulateMedia({ reducedMotion: options.motion || 'reduce' });
  await openDossier(s.page);
  await goSpace(s.page, 'deps');
  await s.page.waitForSelector('#graph-root svg');
  return s;
}

// The visible part of the graph's scrolling area and the rectangle of a node's box, in the window.
function boxInView(page, nodeId) {
  return page.evaluate((id) => {
    const root = document.getElementById('graph-root');
    const r = root.getBoundingClientRect();
    const view = { left: r.left + root.clientLeft, top: r.top + root.clientTop };
    view.right = view.left + root.clientWidth;
    view.bottom = view.top + root.clientHeight;
    const box = root.querySelector(`g.node[data-node-id="${CSS.escape(id)}"] rect.node-shape`).getBoundingClientRect();
    return box.left >= view.left && box.right <= view.right && box.top >= view.top && box.bottom <= view.bottom;
  }, nodeId);
}

// The first box of a level, in graph order.
function firstOfLevel(page, depth) {
  return page.evaluate((d) => window.__tessel.state.graph.nodes.find((n) => n.depth === d).id, depth);
}

test('the graph takes more than half the width; the twin table goes under it where both cannot fit', async (t) => {
  const s = await openDeps(t);
  const { page } = s;
  const measure = () => page.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    const space = document.getElementById('space-deps');
    const table = document.querySelector('.panel-table');
    return {
      content: space.clientWidth,
      graph: rect('.panel-graph'),
      table: rect('.panel-table'),
      tableFits: table.scrollWidth <= table.clientWidth,
    };
  });

  const open = await measure();
  assert.ok(open.graph.width / open.content >= 0.55, `graph share ${open.graph.width} / ${open.content}`);
  assert.ok(open.table.top >= open.graph.bottom, 'the twin table squeezes the graph instead of going under it');
  assert.ok(open.tableFits, 'the twin table is wider than its panel');

  // With the dock closed the table stays under the graph, which only gains room; in a window
  // wide enough for both, they sit side by side, the graph at its 1.15 : 0.85 share.
  await page.click('#btn-velisse');
  await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
  const closedHere = await measure();
  assert.ok(closedHere.table.top >= closedHere.graph.bottom, 'the twin table went beside the graph');
  assert.ok(closedHere.graph.width > open.graph.width, 'closing the dock narrowed the graph');
  await page.setViewportSize({ width: 1920, height: 920 });
  const closed = await measure();
  assert.ok(Math.abs(closed.graph.top - closed.table.top) < 1, 'the twin table has left the graph’s side');
  const share = closed.graph.width / (closed.graph.width + closed.table.width);
  assert.ok(Math.abs(share - 1.15 / 2) < 0.01, `graph share beside the table: ${share}`);
  assert.ok(closed.tableFits, 'the twin table is wider than its panel beside the graph');
});

// At 1100 × 720 with the dock open the drawing, even at its smallest, is wider than its area.
for (const motion of ['reduce', 'no-preference']) {
  test(`each reveal brings the new level into view (reduced motion: ${motion})`, async (t) => {
    const s = await openDeps(t, { motion, internals: true, viewport: { width: 1100, height: 720 } });
    const { page } = s;
    for (const depth of [3, 4]) {
      await page.click('#btn-reveal');
      await waitText(page, '#live', `Niveau ${depth} révélé.`);
      const id = await firstOfLevel(page, depth);
      if (motion === 'reduce') {
        assert.ok(await boxInView(page, id), `level ${depth} is not in view at once`);
      } else {
        await page.waitForFunction((nodeId) => {
          const root = document.getElementById('graph-root');
          const r = root.getBoundingClientRect();
          const box = root.querySelector(`g.node[data-node-id="${CSS.escape(nodeId)}"] rect.node-shape`).getBoundingClientRect();
          return box.left >= r.left && box.right <= r.left + root.clientWidth;
        }, id);
      }
    }
    assert.ok(await page.$eval('#graph-root', (el) => el.scrollLeft) > 0, 'the drawing never scrolled');
    await page.screenshot({ path: s.artifactPath(`level-4-${motion}.png`) });
  });
}

// Pressed with the pointer, the reveal button stays under it to the last level: where a level
// sends the twin table under the graph (1620 and 1700 wide, the dock open), where the table stays
// beside a graph that widens (1920, and 1700 with the dock closed), and where it is under from the
// start (1440). `under`: whether the table is under the graph at the first level and at the last.
const POINTER_REVEALS = [
  { width: 1620, height: 1000, dock: true, under: [false, true] },
  { width: 1700, height: 1000, dock: true, under: [false, true] },
  { width: 1920, height: 1080, dock: true, under: [false, false] },
  { width: 1440, height: 920, dock: true, under: [true, true] },
  { width: 1700, height: 1000, dock: false, under: [false, false] },
];

const tableUnderGraph = (page) => page.evaluate(() => document.querySelector('.panel-table').getBoundingClientRect().top
  >= document.querySelector('.panel-graph').getBoundingClientRect().bottom);

for (const view of POINTER_REVEALS) {
  const where = `${view.width} × ${view.height}, dock ${view.dock ? 'open' : 'closed'}`;
  test(`each press of the reveal button leaves it under the pointer (${where})`, async (t) => {
    const s = await openDeps(t, { internals: true, viewport: { width: view.width, height: view.height } });
    const { page } = s;
    if (!view.dock) {
      await page.click('#btn-velisse');
      await page.waitForFunction(() => document.getElementById('app').classList.contains('dock-closed'));
    }
    const { graphDepth: first, graphMaxDepth: last } = await page.evaluate(() => window.__tessel.state);
    assert.ok(last > first, 'the mission has no level left to reveal');
    const under = [await tableUnderGraph(page)];
    const button = await rectOf(page, '#btn-reveal');
    const at = { x: button.left + button.width / 2, y: button.top + button.height / 2 };
    const underPointer = () => page.evaluate(({ x, y }) => {
      const b = document.getElementById('btn-reveal');
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint(x, y);
      return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom && b.contains(hit);
    }, at);
    for (let depth = first + 1; depth <= last; depth++) {
      await page.mouse.click(at.x, at.y);
      assert.equal(await page.textContent('#graph-level'), `Niveau ${depth} / ${last}`, `${where}: the press did not reveal level ${depth}`);
      assert.ok(await underPointer(), `${where}: the reveal button left the pointer at level ${depth}`);
    }
    under.push(await tableUnderGraph(page));
    assert.deepEqual(under, view.under, `${where}: the twin table under the graph at the first and last levels`);
    await page.screenshot({ path: s.artifactPath(`pointer-reveal-${view.width}-${view.dock ? 'open' : 'closed'}.png`) });
  });
}

// Runs in the page: where the drawing stands in its area, the mission's box and the lines drawn
// in it, the first box of the deepest level, and whether the twin table fits its panel.
function deepestLevelView() {
  const root = document.getElementById('graph-root');
  const r = root.getBoundingClientRect();
  const area = { left: r.left + root.clientLeft, top: r.top + root.clientTop };
  area.right = area.left + root.clientWidth;
  area.bottom = area.top + root.clientHeight;
  const rect = (el) => {
    const b = el.getBoundingClientRect();
    return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
  };
  const { graph: { nodes }, graphMaxDepth } = window.__tessel.state;
  const boxOf = (id) => root.querySelector(`g.node[data-node-id="${CSS.escape(id)}"]`);
  const mission = boxOf(nodes.find((n) => n.depth === 0).id);
  const table = document.querySelector('.panel-table');
  return {
    area,
    drawing: rect(root.querySelector('svg')),
    mission: rect(mission.querySelector('rect.node-shape')),
    missionLabel: [...mission.querySelectorAll('.node-label')].map((el) => ({ text: el.textContent, ...rect(el) })),
    deepest: rect(boxOf(nodes.find((n) => n.depth === graphMaxDepth).id).querySelector('rect.node-shape')),
    tableFits: table.scrollWidth <= table.clientWidth,
  };
}

const within = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5
  && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

// From 1440 wide the whole drawing of the deepest level is in view, shown smaller where its area
// is a little narrower, or given its width beside the twin table, or over the table where that
// would squeeze the table (1680, the dock open); at 1100 it scrolls to the new level. The
// mission's name is drawn whole, over two lines, inside its box, at every size.
const LAST_LEVEL_VIEWS = [
  { width: 1440, height: 920, dock: true, whole: true },
  { width: 1440, height: 920, dock: false, whole: true },
  { width: 1920, height: 1080, dock: true, whole: true },
  { width: 1920, height: 1080, dock: false, whole: true },
  { width: 1680, height: 1050, dock: true, whole: true },
  { width: 1100, height: 720, dock: true, whole: false },
  { width: 1100, height: 720, dock: false, whole: false },
];

test('at the last level the mission’s box with its whole name and every edge stay in view from 1440 wide', async (t) => {
  const s = await openDeps(t, { internals: true });
  const { page } = s;
  const missions = await page.$$eval('#sel-capability option', (options) => options.map((o) => o.value));
  const name = await page.$eval('#sel-capability option:checked', (o) => o.textContent);
  for (const view of LAST_LEVEL_VIEWS) {
    const where = `${view.width} × ${view.height}, dock ${view.dock ? 'open' : 'closed'}`;
    await page.setViewportSize({ width: view.width, height: view.height });
    if (await page.evaluate(() => window.__tessel.state.velisseOpen) !== view.dock) await page.click('#btn-velisse');
    await page.waitForFunction((open) => document.getElementById('app').classList.contains('dock-closed') !== open, view.dock);
    // Choosing the mission again starts it at level 2.
    for (const id of [missions[1], missions[0]]) {
      await page.selectOption('#sel-capability', id);
      await page.waitForSelector(`#graph-root g.node[data-node-id="${id}"] rect.is-selected`);
    }
    while (!(await page.$eval('#btn-reveal', (b) => b.disabled))) await page.click('#btn-reveal');
    const seen = await page.evaluate(deepestLevelView);
    await page.screenshot({ path: s.artifactPath(`last-level-${view.width}-${view.dock ? 'open' : 'closed'}.png`) });

    assert.equal(seen.missionLabel.map((line) => line.text).join(' '), name, `${where}: the mission's name is cut`);
    for (const line of seen.missionLabel) assert.ok(within(line, seen.mission), `${where}: «${line.text}» runs out of its box`);
    assert.ok(within(seen.deepest, seen.area), `${where}: the deepest level is not in view`);
    assert.ok(seen.tableFits, `${where}: the twin table is wider than its panel`);
    if (view.whole) {
      assert.ok(within(seen.drawing, seen.area), `${where}: part of the drawing is out of view`);
      assert.ok(within(seen.mission, seen.area), `${where}: the mission's box is out of view`);
    }
  }
});

test('the legend stays under the drawing, outside its scrolling area, every swatch whole', async (t) => {
  const s = await openDeps(t);
  const { page } = s;
  await page.click('#btn-reveal');
  await page.click('#btn-reveal');
  await page.$eval('#graph-root', (el) => { el.scrollLeft = el.scrollWidth; });
  assert.equal(await page.$('#graph-root .legend'), null, 'the legend scrolls with the drawing');
  const panel = await rectOf(page, '.panel-graph');
  const drawing = await rectOf(page, '#graph-root');
  const items = await page.$$eval('#graph-legend .legend > *', (els) => els.map((el) => {
    const r = el.getBoundingClientRect();
    return { text: el.textContent, whole: el.scrollWidth <= el.clientWidth, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  }));
  assert.deepEqual(items.map((i) => i.text),
    ['Mission', 'Rôle', 'Document / savoir-faire', 'Dépendance technique', 'Indisponible dans le scénario']);
  for (const item of items) {
    assert.ok(item.whole && inside(item, panel), `legend item «${item.text}» is cut`);
    assert.ok(item.top >= drawing.bottom, `legend item «${item.text}» is not under the drawing`);
  }
});

test('keyboard focus on a box draws a 2px gold ring 3px outside it; a pointer shows no ring', async (t) => {
  const s = await openDeps(t);
  const { page } = s;
  const first = await page.$eval('#graph-root g.node', (g) => g.getAttribute('data-node-id'));
  const box = await rectOf(page, `#graph-root g.node[data-node-id="${first}"] rect.node-shape`);
  const clip = { x: box.left - 8, y: box.top - 8, width: box.width + 16, height: box.height + 16 };
  const gold = async () => countColour(decodePng(await page.screenshot({ clip })), GOLD, 30);

  const before = await gold();
  await page.focus('#btn-reveal');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-node-id')), first);
  const png = decodePng(await page.screenshot({ clip, path: s.artifactPath('box-focus.png') }));
  const ringPixels = countColour(png, GOLD, 30);
  // A 2px ring around the box is about 2 × its perimeter in gold pixels.
  assert.ok(ringPixels - before >= 1.5 * (box.width + box.height) * 2,
    `the focused box shows ${ringPixels - before} more gold pixels`);
  // 3px outside the box: the 4th pixel row above the top edge, in the middle, is gold; the 1st is not.
  const middle = Math.round(clip.width / 2);
  const near = (p) => p.every((v, i) => Math.abs(v - GOLD[i]) <= 30);
  assert.ok(near(png.pixel(middle, 8 - 4)), 'no gold 4px above the box');
  assert.ok(!near(png.pixel(middle, 8 - 1)), 'gold right on the box’s edge');

  // A click shows no ring, on a box or on a list.
  await page.click(`#graph-root g.node[data-node-id="${first}"]`);
  await page.waitForSelector(`#graph-root g.node[data-node-id="${first}"] rect.is-selected`);
  assert.equal(await page.$eval(`#graph-root g.node[data-node-id="${first}"] .focus-ring`,
    (el) => getComputedStyle(el).visibility), 'hidden');
  await page.click('#sel-capability');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'sel-capability');
  assert.equal(await page.$eval('#sel-capability', (el) => getComputedStyle(el).outlineStyle), 'none');
});

test('revealing the last level by keyboard leaves the focus on its first box, not on the page', async (t) => {
  const s = await openDeps(t, { internals: true });
  const { page } = s;
  await page.focus('#btn-reveal');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-reveal');
  await page.keyboard.press('Enter');
  assert.ok(await page.$eval('#btn-reveal', (b) => b.disabled));
  const last = await page.evaluate(() => window.__tessel.state.graphMaxDepth);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-node-id')), await firstOfLevel(page, last));
});

test('the rupture list looks disabled until the rupture reading is chosen', async (t) => {
  const s = await openDeps(t);
  const { page } = s;
  const look = () => page.$eval('#sel-rupture', (el) => ({
    disabled: el.disabled, opacity: getComputedStyle(el).opacity, cursor: getComputedStyle(el).cursor,
  }));
  assert.deepEqual(await look(), { disabled: true, opacity: '0.55', cursor: 'not-allowed' });
  await page.click('[data-mode="rupture"]');
  await page.waitForFunction(() => !document.getElementById('sel-rupture').disabled);
  assert.deepEqual(await look(), { disabled: false, opacity: '1', cursor: 'default' });
});

test('an operator box is explained from the graph, with no native failure and no fall-back', async (t) => {
  const s = await openDeps(t);
  const { page } = s;
  await page.click('#btn-reveal');
  await page.click('#btn-reveal');
  const notesAsked = () => s.calls.filter((c) => c.cmd === 'velisse_explain').length;
  const asked = notesAsked();
  const chip = await page.textContent('#dossier-chip');
  const claims = () => page.$$eval('#velisse-root .claim', (els) => els.map((el) => ({
    kind: el.querySelector('.kind').textContent,
    text: el.querySelector('p:not(.kind)').textContent,
    source: el.querySelector('.source-id').textContent,
  })));
  const mission = 'Publier une version de corvel-cli';

  await page.click('#graph-root g.node[data-node-id="op-and-1"]');
  await page.waitForSelector('#graph-root g.node[data-node-id="op-and-1"] rect.is-selected');
  assert.deepEqual(await claims(), [
    {
      kind: 'Établi dans le dossier',
      text: 'Opérateur ET : il joint RELEASE.md, tag git v0.4.2, compte GitHub personnel, OU (ET (Oriel (créateur), '
        + 'compte GitHub personnel), ET (Ysane (relais), compte GitHub personnel)). La lecture exige chacun d’eux.',
      source: mission,
    },
    {
      kind: 'Établi dans le dossier',
      text: 'Un opérateur n’a pas de note propre : il se lit par les éléments qu’il joint.',
      source: mission,
    },
  ]);
  await page.click('#graph-table tr[data-node-id="op-or-2"]');
  await waitText(page, '#velisse-root', 'Opérateur OU : il joint ET (Oriel (créateur), compte GitHub personnel), '
    + 'ET (Ysane (relais), compte GitHub personnel). La lecture en exige un seul.');
  // Another act reads the same graph: still nothing asked of the native side.
  await page.click('[data-velisse-act="interview"]');
  await page.waitForSelector('[data-velisse-act="interview"][aria-pressed="true"]');
  await waitText(page, '#velisse-root', 'Opérateur OU');

  assert.equal(notesAsked(), asked, 'a note was asked on an operator');
  assert.deepEqual(s.warnings, []);
  assert.equal(await page.textContent('#dossier-chip'), chip);
  assert.doesNotMatch(await page.textContent('#velisse-root'), /op-and|op-or|est cité dans le dossier/);

  // A real element afterwards is asked of the native side as before.
  const release = await page.$eval('#graph-root g.node[aria-label="Document, RELEASE.md"]', (g) => g.getAttribute('data-node-id'));
  await page.click(`#graph-root g.node[data-node-id="${release}"]`);
  await page.waitForSelector(`#graph-root g.node[data-node-id="${release}"] rect.is-selected`);
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'velisse_explain').at(-1).args, { subject_id: release, act: 'interview' });
  assert.equal(await page.textContent('#dossier-chip'), chip);
});
