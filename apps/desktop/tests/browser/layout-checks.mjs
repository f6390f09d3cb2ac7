// What the look tests share: the checks a user would make by eye, run in the page, and the steps
// that bring the page to a space.
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';
import { openPage } from './harness.mjs';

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

// A native page on the demo with an exercise just started, motion reduced.
export async function openWorkshop(t, options = {}) {
  const s = await openPage(t, { mode: 'native', ...options });
  await s.page.emulateMedia({ reducedMotion: 'reduce' });
  await openDossier(s.page);
  await goSpace(s.page, 'exercises');
  await s.page.click('#btn-start-ex');
  await s.page.waitForSelector('#h-workshop');
  return s;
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


// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced, as the browser writes them):
// { width, height, pixel(x, y) → [r, g, b] }.
export function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'PNG bit depth');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels && body[12] === 0, 'PNG colour type or interlace');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i += 1) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let value = line[i];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + i] = value & 0xff;
    }
  }
  return {
    width,
    height,
    pixel: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)],
  };
}

// How many pixels of a screenshot are within `tolerance` of the colour [r, g, b] on each channel.
export function countColour(png, [r, g, b], tolerance = 24) {
  let count = 0;
  for (let y = 0; y < png.height; y += 1) {
    for (let x = 0; x < png.width; x += 1) {
      const [pr, pg, pb] = png.pixel(x, y);
      if (Math.abs(pr - r) <= tolerance && Math.abs(pg - g) <= tolerance && Math.abs(pb - b) <= tolerance) count += 1;
    }
  }
  return count;
}

// Runs in the page: the rectangle of the first element matching `selector`, as a plain record.
export function rectOf(page, selector) {
  return page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });
}

export function inside(inner, outer, slack = 0.5) {
  return inner.left >= outer.left - slack && inner.right <= outer.right + slack
    && inner.top >= outer.top - slack && inner.bottom <= outer.bottom + slack;
}
