// What the look tests share: the checks a user would make by eye, run in the page, and the steps
// that bring the page to a space.
import assert from 'node:assert/strict';

export const SPACES = ['overview', 'assets', 'deps', 'exercises', 'actions', 'transmission'];

// Runs in the page: every laid-out box whose content is wider than the box itself, outside the
// areas that scroll or clip by design (their overflow is not visible). Inline boxes and the inside
// of SVG drawings have no box width of their own and are left out.
export function findSpills() {
  const describe = (el) => {
    const id = el.id ? '#' + el.id : '';
    const classes = el.classList.length ? '.' + [...el.classList].join('.') : '';
    const text = (el.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 60);
    return `${el.tagName.toLowerCase()}${id}${classes} (${el.scrollWidth} > ${el.clientWidth}) «${text}»`;
  };
  const spills = [];
  for (const el of document.querySelectorAll('body *')) {
    if (el instanceof SVGElement && !(el instanceof SVGSVGElement)) continue;
    if (el.getClientRects().length === 0) continue;
    const style = getComputedStyle(el);
    if (style.display === 'inline' || style.display === 'contents') continue;
    if (style.overflowX !== 'visible') continue;
    if (el.scrollWidth > el.clientWidth + 1) spills.push(describe(el));
  }
  return spills;
}

function documentScroll() {
  const root = document.scrollingElement;
  return {
    height: root.scrollHeight, clientHeight: root.clientHeight,
    width: root.scrollWidth, clientWidth: root.clientWidth,
    top: root.scrollTop, left: root.scrollLeft,
  };
}

export async function assertDocumentStill(page, where) {
  const d = await page.evaluate(documentScroll);
  assert.ok(d.height <= d.clientHeight && d.width <= d.clientWidth,
    `${where}: the document is larger than the window (${d.width} × ${d.height})`);
  assert.equal(d.top + d.left, 0, `${where}: the document has scrolled`);
}

export async function assertNoSpill(page, where) {
  assert.deepEqual(await page.evaluate(findSpills), [], `${where}: boxes wider than their content box`);
}

// The welcome screen fully drawn, then the workspace once the demo dossier is open.
export async function openDossier(page) {
  await page.click('#btn-demo');
  await page.waitForFunction(() => !document.getElementById('app').hidden
    && document.getElementById('dossier-chip').textContent !== 'Aucun dossier');
  await page.mouse.move(1, 1);
}

export async function goSpace(page, space) {
  await page.click(`.space-btn[data-space="${space}"]`);
  await page.waitForFunction((id) => !document.getElementById('space-' + id).hidden, space);
  await page.mouse.move(1, 1);
}

// Screenshots of the workspace one window height at a time, from the top, then back to the top.
export async function shootSpace(page, prefix) {
  const pages = await page.evaluate(() => {
    const ws = document.getElementById('workspace');
    return Math.min(6, Math.ceil(ws.scrollHeight / ws.clientHeight));
  });
  for (let i = 0; i < pages; i += 1) {
    await page.evaluate((n) => {
      const ws = document.getElementById('workspace');
      ws.scrollTop = n * ws.clientHeight;
    }, i);
    await page.screenshot({ path: `${prefix}${i === 0 ? '' : '-' + (i + 1)}.png` });
  }
  await page.evaluate(() => { document.getElementById('workspace').scrollTop = 0; });
}

