// Long tables and lists on a dossier grown well past the demo: every row and item stays in the
// document in order, one table or one list for assistive technology, columns that line up with
// their headings in every chunk, rows of a later chunk that answer the keyboard, and chunks that
// the engine does not lay out while they are far from the view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { goSpace, openDossier } from './layout-checks.mjs';

const COPIES = 60;

// The demo dossier, then its capabilities, entities, actions,
// exercises, pack lists and overview lists repeated COPIES times under fresh identifiers (the originals stay first), drawn anew.
async function openGrown(t, viewport) {
  const s = await openPage(t, { mode: 'native', internals: true, viewport });
  await openDossier(s.page);
  await s.page.evaluate((copies) => {
    const { state } = window.__tessel;
    const grow = (list, rename) => list.concat(...Array.from({ length: copies - 1 }, (_, k) => list.map((x) => rename(x, k + 1))));
    const withId = (x, k) => ({ ...x, id: `${x.id}--${k}`, name: `${x.name} (${k})` });
    state.capabilities = grow(state.capabilities, withId);
    state.entities = grow(state.entities, withId);
    state.actions = grow(state.actions, (a, k) => ({ ...a, id: `${a.id}--${k}`, subject_id: `${a.subject_id || a.id}--${k}`, title: `${a.title} (${k})` }));
    state.exercises = grow(state.exercises, (r, k) => ({ ...r, run_id: `${r.run_id}--${k}`, summary: `${r.summary} (${k})` }));
    state.pack.included = grow(state.pack.included, (x, k) => `${x} (${k})`);
    for (const key of ['open_blocks', 'unverified_critical', 'to_renew']) {
      if (state.overview[key]) state.overview[key] = grow(state.overview[key], (x, k) => ({ ...x, name: `${x.name} (${k})` }));
    }
    window.__tessel.renderAll();
  }, COPIES);
  await s.page.evaluate(() => { document.getElementById('workspace').scrollTop = 0; });
  await frames(s.page);
  return s;
}

// Two frames: enough for the engine to tell again which chunks are near the view.
function frames(page) {
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

// The element's place in the accessibility tree as the browser builds it: its own role, then
// each of its exposed ancestors, as [role, DOM node]. Chromium leaves a chunk that it skips out
// of that tree until the chunk comes near the view, so the element is brought into view first.
async function axPath(page, selector) {
  await page.$eval(selector, (el) => el.scrollIntoView({ block: 'center' }));
  await frames(page);
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: true });
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const path = [];
    for (let n = nodes[0]; n; n = byId.get(n.parentId)) {
      if (!n.ignored) path.push([n.role.value, n.backendDOMNodeId]);
    }
    return path;
  } finally {
    await cdp.detach();
  }
}

// The roles of the element and of its ancestors up to the nearest one of `outer`, and that
// ancestor's DOM node: [[role, …], node].
async function axUpTo(page, selector, outer) {
  const path = await axPath(page, selector);
  const end = path.findIndex(([role]) => role === outer);
  assert.ok(end >= 0, `${selector} is in no ${outer} for assistive technology: ${JSON.stringify(path)}`);
  return [path.slice(0, end + 1).map(([role]) => role), path[end][1]];
}

// Runs in the page: for the row `index` of `tableSel` brought into view, the left and right edges
// of its cells and of the header cells.
function rowAgainstHeader([tableSel, index]) {
  const table = document.querySelector(tableSel);
  const row = table.querySelectorAll('tbody tr')[index];
  row.scrollIntoView({ block: 'center' });
  const edges = (tr) => [...tr.cells].map((c) => {
    const r = c.getBoundingClientRect();
    return [r.left, r.right];
  });
  return { header: edges(table.querySelector('thead tr')), row: edges(row) };
}

function assertAligned({ header, row }, where) {
  assert.equal(row.length, header.length, `${where}: cells and headings differ in number`);
  row.forEach(([left, right], i) => {
    assert.ok(Math.abs(left - header[i][0]) <= 1 && Math.abs(right - header[i][1]) <= 1,
      `${where}: cell ${i + 1} spans ${left}–${right}, its heading ${header[i][0]}–${header[i][1]}`);
  });
}

// Runs in the page: whether the engine skips the inside of the element's nearest chunk.
function skipped(selector) {
  const el = document.querySelector(selector);
  return !el.checkVisibility({ contentVisibilityAuto: true });
}

test('the missions table keeps every row in order in one table, aligned and skipped far from view', async (t) => {
  const s = await openGrown(t);
  const { page } = s;
  const expected = await page.evaluate(() => window.__tessel.state.capabilities.map((c) => c.id));
  assert.ok(expected.length >= 200, 'the grown dossier is too small to need chunks');
  const table = '#overview-root table.mission-list';
  assert.deepEqual(await page.$$eval(`${table} tbody tr`, (rows) => rows.map((r) => r.dataset.id)), expected);
  assert.ok(await page.$$eval(`${table} tbody`, (b) => b.length) > 2, 'the rows are not chunked');

  // One table for assistive technology: a heading, a cell of the first chunk and one of the last
  // are cells of rows of row groups of the same table.
  const [headRoles, headTable] = await axUpTo(page, `${table} thead th:nth-child(2)`, 'table');
  assert.deepEqual(headRoles, ['columnheader', 'row', 'rowgroup', 'table']);
  for (const cell of [`${table} tbody:first-of-type tr:first-child td:nth-child(3)`, `${table} tbody:last-child tr:last-child td:nth-child(3)`]) {
    const [roles, node] = await axUpTo(page, cell, 'table');
    assert.deepEqual(roles, ['cell', 'row', 'rowgroup', 'table'], cell);
    assert.equal(node, headTable, `${cell} is in a table of its own`);
  }
  await page.evaluate(() => { document.getElementById('workspace').scrollTop = 0; });
  await frames(page);

  // The last chunk is skipped until it comes near the view, then laid out like the first.
  const last = `${table} tbody:last-child tr:last-child`;
  assert.equal(await page.$eval(`${table} tbody:last-child`, (b) => getComputedStyle(b).contentVisibility), 'auto');
  assert.equal(await page.evaluate(skipped, `${last} td`), true, 'the last chunk is laid out while far from view');
  assert.equal(await page.evaluate(skipped, `${table} tbody:first-of-type tr:first-child td`), false);
  for (const index of [0, expected.length - 1]) {
    const edges = await page.evaluate(rowAgainstHeader, [table, index]);
    assertAligned(edges, `row ${index + 1}`);
  }
  await frames(page);
  assert.equal(await page.evaluate(skipped, `${last} td`), false, 'the last chunk is not laid out once in view');
});

test('a row of a later chunk answers the keyboard like the first', async (t) => {
  const s = await openGrown(t);
  const { page } = s;
  // A row of the demo's own capability deep in the table, so that the dispatcher knows it.
  const id = await page.evaluate(() => {
    const { state } = window.__tessel;
    const original = state.capabilities[1];
    state.capabilities.splice(state.capabilities.length - 3, 0, { ...original });
    state.capabilities.splice(1, 1);
    window.__tessel.renderAll();
    return original.id;
  });
  await frames(page);
  const row = `#overview-root .mission-list tbody:last-child tr[data-id="${id}"]`;
  assert.equal(await page.evaluate(skipped, `${row} td`), true);
  await page.focus(row);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('space-deps').hidden);
  assert.equal(await page.evaluate(() => window.__tessel.state.selectedCapabilityId), id);
});

test('every assets table lines up its cells with its headings, first chunk and last', async (t) => {
  for (const dock of ['open', 'closed']) {
    const s = await openGrown(t, { width: 1280, height: 720 });
    const { page } = s;
    if (dock === 'closed') await page.click('#btn-velisse');
    await goSpace(page, 'assets');
    const tables = await page.$$eval('#assets-root table', (ts) => ts.map((tb) => [...tb.classList].join('.')));
    assert.deepEqual(tables, ['entity-table.capabilities-table', 'entity-table.know-how-table',
      'entity-table.documents-table', 'entity-table.dependencies-table']);
    for (const name of tables) {
      const selector = `#assets-root table.${name}`;
      const rows = await page.$$eval(`${selector} tbody tr`, (r) => r.length);
      for (const index of [0, rows - 1]) {
        assertAligned(await page.evaluate(rowAgainstHeader, [selector, index]), `${name}, dock ${dock}, row ${index + 1}`);
      }
    }
    const [roles] = await axUpTo(page, '#assets-root table.dependencies-table tbody tr:last-child td', 'table');
    assert.deepEqual(roles, ['cell', 'row', 'rowgroup', 'table']);
    await s.close();
  }
});

test('the exercise history keeps every entry in order and skips the later ones far from view', async (t) => {
  const s = await openGrown(t);
  const { page } = s;
  const wanted = await page.evaluate(() => window.__tessel.state.exercises.map((r) => r.summary));
  assert.ok(wanted.length >= 60, 'the grown history is too short to need chunks');
  await goSpace(page, 'exercises');
  assert.deepEqual(await page.$$eval('.history .panel > p:not(.refusal)', (ps) => ps.map((p) => p.textContent)), wanted);
  assert.ok(await page.$$eval('.history > *', (c) => c.length) > 1, 'the history is not chunked');
  assert.equal(await page.evaluate(skipped, '.history > :last-child .panel:first-child'), true,
    'the last entries are laid out while far from view');
  await page.$eval('.history > :last-child .panel:last-child', (el) => el.scrollIntoView());
  await frames(page);
  assert.equal(await page.evaluate(skipped, '.history > :last-child .panel:last-child p'), false);
});

test('the pack lists, the overview lists and the action cards keep every item in order, in one list each', async (t) => {
  const s = await openGrown(t);
  const { page } = s;
  const wanted = await page.evaluate(() => {
    const { state } = window.__tessel;
    return {
      included: state.pack.included,
      blocks: (state.overview.open_blocks || []).map((b) => b.name),
      // The cards go by treatment, in the page's order of treatments, each group in the dossier's order.
      actions: window.__tessel.TREATMENTS.flatMap(({ treatment }) => state.actions
        .filter((a) => window.__tessel.asEnum(a.treatment) === treatment).map((a) => a.subject_id || a.id)),
    };
  });
  assert.ok(wanted.included.length >= 100 && wanted.blocks.length >= 40, 'the grown lists are too short to need chunks');

  await goSpace(page, 'transmission');
  const included = '#transmission-root .check-list:first-of-type';
  assert.deepEqual(await page.$$eval(`${included} [role="listitem"]`, (li) => li.map((el) => el.textContent)), wanted.included);
  assert.equal(await page.evaluate(skipped, `${included} > div:last-child [role="listitem"]`), true,
    'the last chunk of the pack is laid out while far from view');
  // The first item and the last are items of one list.
  const [firstRoles, firstList] = await axUpTo(page, `${included} > div:first-child [role="listitem"]:first-child`, 'list');
  const [lastRoles, lastList] = await axUpTo(page, `${included} > div:last-child [role="listitem"]:last-child`, 'list');
  assert.deepEqual([firstRoles, lastRoles], [['listitem', 'list'], ['listitem', 'list']]);
  assert.equal(lastList, firstList, 'the pack’s chunks are lists of their own');

  await goSpace(page, 'overview');
  const blocks = await page.$$eval('#overview-root .item-list', (uls) => uls.map((ul) => [...ul.querySelectorAll('[role="listitem"] strong')].map((el) => el.textContent)));
  assert.deepEqual(blocks[0], wanted.blocks);
  const [, blockList] = await axUpTo(page, '#overview-root .item-list > div:first-child [role="listitem"]', 'list');
  assert.equal((await axUpTo(page, '#overview-root .item-list > div:last-child [role="listitem"]:last-child', 'list'))[1], blockList);

  await goSpace(page, 'actions');
  const cards = await page.$$eval('#actions-root .action-item', (els) => els.map((el) => el.dataset.id));
  assert.ok(wanted.actions.length >= 80, 'the grown actions are too few to need chunks');
  assert.deepEqual(cards, wanted.actions);
  assert.equal(await page.evaluate(skipped, '#actions-root .card-chunk + .card-chunk:last-child strong'), true,
    'the last cards are laid out while far from view');
});

// The pack of the dossier of 100 copies of the demo lists 2,600 included lines (the demo's own
// pack is shorter: its lines are repeated until there are as many) and here 100 times the excluded.
const PACK_LINES = 2600;
const PACK_COPIES = 100;
const REACH_WIDTHS = [1440, 1280, 1180, 1100];

// Runs in the page: where the export, the secrets panel and the warning start below the space's
// top, in screens of the workspace; whether a point of the button shows the button (and not the
// dock over it); and the notice's place against the button.
function exportReach() {
  const ws = document.getElementById('workspace');
  const spaceTop = document.getElementById('space-transmission').getBoundingClientRect().top;
  const root = document.getElementById('transmission-root');
  const secrets = [...root.querySelectorAll('.panel')].find((el) => el.textContent.startsWith('Secrets hors bande'));
  const button = document.getElementById('btn-export-pack');
  const screens = (el) => (el.getBoundingClientRect().top - spaceTop) / ws.clientHeight;
  const firstLine = root.querySelector('[role="listitem"]');
  return {
    button: screens(button),
    secrets: screens(secrets),
    warning: screens(root.querySelector('.warning-plain')),
    beforeLines: Boolean(button.compareDocumentPosition(firstLine) & Node.DOCUMENT_POSITION_FOLLOWING),
  };
}

function buttonShown() {
  const button = document.getElementById('btn-export-pack');
  button.scrollIntoView({ block: 'nearest' });
  const r = button.getBoundingClientRect();
  return document.elementFromPoint(r.left + 12, r.top + r.height / 2) === button;
}

test('on a pack of 100 copies the export, the secrets and the warning start within two screens at every width, every line kept in order', async (t) => {
  // The dossier's own preview, grown: every reading of it, the one after each export included,
  // brings the long pack.
  let wanted = null;
  const s = await openPage(t, {
    mode: 'native',
    viewport: { width: 1440, height: 920 },
    before: async (dispatcher) => {
      await dispatcher.request('demo_open');
      const pack = (await dispatcher.request('transmission_preview')).ok;
      const grow = (list, n) => list.concat(...Array.from({ length: n - 1 }, (_, k) => list.map((x) => `${x} (${k + 1})`)));
      pack.included = grow(pack.included, Math.ceil(PACK_LINES / pack.included.length));
      pack.excluded = grow(pack.excluded, PACK_COPIES);
      wanted = pack;
    },
    intercept: (cmd) => (cmd === 'transmission_preview' ? { ok: wanted } : undefined),
  });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'transmission');
  await page.waitForSelector('#btn-export-pack');
  assert.ok(wanted.included.length >= PACK_LINES && wanted.excluded.length >= PACK_COPIES, 'the grown pack is too short');

  let exports = 0;
  for (const dock of ['open', 'closed']) {
    if (dock === 'closed') await page.click('#btn-velisse');
    for (const width of REACH_WIDTHS) {
      const where = `${width}px, dock ${dock}`;
      await page.setViewportSize({ width, height: 920 });
      await page.evaluate(() => { document.getElementById('workspace').scrollTop = 0; });
      await frames(page);
      const reach = await page.evaluate(exportReach);
      for (const part of ['button', 'secrets', 'warning']) {
        assert.ok(reach[part] < 2, `${where}: the ${part} starts ${reach[part].toFixed(1)} screens down`);
      }
      assert.ok(reach.beforeLines, `${where}: the export comes after the pack’s lines for the keyboard`);

      // Every line is in the document, in order, in the two lists.
      const lists = await page.$$eval('#transmission-root [role="list"]',
        (ls) => ls.map((l) => [...l.querySelectorAll('[role="listitem"]')].map((li) => li.textContent)));
      assert.deepEqual(lists, [wanted.included, wanted.excluded], `${where}: the pack’s lines`);

      // The button is not under the dock, and a press exports with the notice just below it.
      assert.ok(await page.evaluate(buttonShown), `${where}: something covers the export button`);
      // The space is drawn anew after each export: a notice not marked is this export's.
      await page.$$eval('.export-path', (els) => els.forEach((el) => { el.dataset.seen = ''; }));
      await page.click('#btn-export-pack');
      exports += 1;
      await page.waitForSelector('#btn-export-pack + .export-path:not([data-seen])');
      assert.equal(s.calls.filter((c) => c.cmd === 'transmission_export').length, exports, `${where}: no export sent`);
      const [button, notice] = await page.$$eval('#btn-export-pack, #btn-export-pack + .export-path',
        (els) => els.map((el) => el.getBoundingClientRect().toJSON()));
      assert.ok(notice.top >= button.bottom && notice.top - button.bottom < 24, `${where}: the notice is not next to the button`);
      assert.match(await page.textContent('.export-path'), /^Pack écrit : .*transmission-pack\.md — lisible sans Tessel, secrets exclus\.$/);
    }
  }
});
