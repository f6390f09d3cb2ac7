// The harness itself: the served policy is the window's, and a violation fails the session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { openPage, cspHeader, PAGE_DIR, ORIGIN } from './harness.mjs';

test('the policy carries the hash of app.js in script-src', () => {
  const hash = createHash('sha256').update(readFileSync(path.join(PAGE_DIR, 'app.js'))).digest('base64');
  assert.equal(cspHeader(),
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
    `script-src 'self' 'sha256-${hash}'`);
});

test('an inline script is blocked, reported, and fails the session', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  await s.page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', resolve, { once: true });
    const script = document.createElement('script');
    script.textContent = 'window.__ran = true;';
    document.body.append(script);
  }));
  assert.equal(await s.page.evaluate(() => window.__ran === true), false);
  assert.equal(s.cspViolations.length, 1);
  await assert.rejects(s.close(), /CSP violations/);
});

test('an image from another origin is refused and fails the session', async (t) => {
  const s = await openPage(t, { mode: 'fixture' });
  assert.notEqual(new URL('http://elsewhere.test').origin, ORIGIN);
  await s.page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', resolve, { once: true });
    const img = document.createElement('img');
    img.src = 'http://elsewhere.test/x.png';
    document.body.append(img);
  }));
  await assert.rejects(s.close(), /CSP violations/);
});
