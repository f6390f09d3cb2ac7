// Browser test harness: the page of apps/desktop/src/ in the system Chromium (playwright-core),
// served from a fixed origin under the window's exact Content-Security-Policy.
//
//   import { test } from 'node:test';
//   import { openPage, dispatchOnce, artifactPath, ORIGIN } from './harness.mjs';
//
//   test('…', async (t) => {
//     const s = await openPage(t, { mode: 'native' });   // closed by t.after
//     await s.page.click('#btn-demo');
//   });
//
// openPage(t, options) → session. Options:
//   mode      'native' (default): a fresh orvanti_tessel_dispatch child with XDG_DATA_HOME in a
//             temporary folder; bridge.js is injected with its transport (the `tessel` message
//             handler) replaced by a binding to that child, so the page talks to the real
//             dispatcher. 'fixture': no bridge at all. 'fake': bridge.js over a scripted handler.
//   viewport  { width, height }, default 1440 × 920 (the window's size at start).
//   fake      mode 'fake': async (cmd, args) => value; throw (a text or an Error) to refuse.
//   intercept mode 'native': (cmd, args) => undefined to pass the call to the dispatcher, or a
//             reply { ok: VALUE } / { err: TEXT } that answers it instead (to force a failure);
//             or a promise of either, to hold the call until it settles.
//   before    mode 'native': async (dispatcher) => {} run before the page loads (for example
//             `dispatcher.request('demo_open')` so that a dossier exists on disk).
//   xdgDataHome mode 'native': the data folder to start on instead of a fresh one (the window
//             started again on the files of an earlier session); the caller removes it.
//   path      the page to open, default 'index.html'.
//   waitBoot  wait until boot() has shown the welcome screen (default true).
//   internals true: app.js is served with one line added at the end of its scope that puts
//             every top-level binding of the script on `window.__tessel` (as getters, so
//             `__tessel.state`, `__tessel.FIX`, `__tessel.invoke(…)` read the live values);
//             the policy then hashes the served text. For tests of the page's own functions:
//             `await s.page.evaluate(() => window.__tessel.h('<'))`.
//
// The session:
//   page, context           the Playwright page and its browser context (the file's one
//                           context, which every session of the file shares: close the page,
//                           never the context).
//   calls                   every bridge call in order, { cmd, args } (native and fake modes);
//                           dossier_status included.
//   warnings                console.warn calls in order, { text, args } (args: the JSON values,
//                           an Error as its message), recorded before the page goes on.
//   consoleMessages         every console message, { type, text }.
//   cspViolations           securitypolicyviolation events, { directive, blocked, sample }.
//   pageErrors              uncaught page errors (texts).
//   externalRequests        requests to any other origin (always aborted).
//   dispatcher              mode 'native': { xdgDataHome, child, request(cmd, args) } where
//                           request sends one line to the page's own child and resolves with
//                           its reply { ok } / { err } (to read the dossier's state).
//   artifactPath(name)      a file path under the build tree's artefact folder for this test.
//   close()                 ends the page, the context and the child; throws when a CSP
//                           violation, an uncaught page error or an external request was seen,
//                           or when the dispatcher exited abnormally (ASan reports included).
//
// dispatchOnce(requests, { xdgDataHome }) runs [{ cmd, args }, …] through a separate short-lived
// dispatcher (a new dossier slot on the same files) and resolves with the replies in order.
//
// sharedDataHome(t) makes a data folder, removed after the test, for sessions opened with the
// xdgDataHome option one after the other (a restart of the application).
//
// cspHeader() is the policy as the window serves it; ORIGIN the fixed origin of the page.
//
// openDemo(s) presses the welcome screen's button and waits until the workspace shows;
// waitText(page, selector, text) waits until the element's text contains `text`;
// pressOutsideFields(page, key) presses a key with the focus outside any text field, so that the
// key map sees it; submitDialog(page, dialogId) submits the dialog and waits until it closes.
// callsSettled(page) resolves once every bridge call that the page made before it is in
// `calls`: the key map sends a signal within the key's own handling, so keys typed, then this,
// tell whether a key sent one without waiting for a delay.
//
// Environment (set by CTest): TESSEL_DISPATCH_BIN, the dispatcher's path; TESSEL_TEST_ARTIFACTS,
// the artefact folder; TESSEL_TEST_TMP, the parent of temporary data folders (else the system's).
// One browser per test file, launched on first use and closed after the file's tests.

import { after } from 'node:test';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../../../..');
export const PAGE_DIR = path.join(repoRoot, 'apps/desktop/src');
const BRIDGE_JS = path.join(repoRoot, 'apps/desktop/app/src/bridge.js');
export const ORIGIN = 'http://tessel.test';
const CHROMIUM = process.env.TESSEL_CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = process.env.TESSEL_TEST_ARTIFACTS || path.join(repoRoot, 'build/test-artifacts/browser');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export function cspHeader(appJs = readFileSync(path.join(PAGE_DIR, 'app.js'))) {
  const hash = createHash('sha256').update(appJs).digest('base64');
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
    `script-src 'self' 'sha256-${hash}'`;
}

// app.js with its top-level bindings published on window.__tessel, for tests only.
function appJsWithInternals() {
  const source = readFileSync(path.join(PAGE_DIR, 'app.js'), 'utf8');
  const names = new Set();
  for (const m of source.matchAll(/^ {2}(?:async\s+)?(?:function\s*\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm)) {
    names.add(m[1]);
  }
  const getters = [...names].map((n) => `get ${n}() { return ${n}; }`).join(', ');
  const end = source.lastIndexOf('})();');
  return Buffer.from(`${source.slice(0, end)}  window.__tessel = { ${getters} };\n${source.slice(end)}`);
}

// One browser and one context for the whole file: a context costs about as much as a page to
// set up, and the page keeps no state of its own (no storage, no cookies) that a later page of
// the same context could read. Each session has a page of its own with its own routes.
let browserPromise = null;
let contextPromise = null;
function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({
      executablePath: CHROMIUM,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    });
  }
  return browserPromise;
}
function sharedContext() {
  if (!contextPromise) contextPromise = browser().then((b) => b.newContext({ locale: 'fr-FR' }));
  return contextPromise;
}
// Sessions still open when the file's tests end are closed (and checked) before the browser.
const openSessions = new Set();
after(async () => {
  for (const session of [...openSessions]) await session.close();
  if (browserPromise) await (await browserPromise).close();
});

function tempFolder(prefix) {
  const parent = process.env.TESSEL_TEST_TMP || os.tmpdir();
  mkdirSync(parent, { recursive: true });
  return mkdtempSync(path.join(parent, prefix));
}

function safeName(text) {
  return String(text).replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 120);
}

// A data folder for sessions that start on the same files; removed after the test.
export function sharedDataHome(t) {
  const folder = tempFolder('tessel-shared-');
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

export function artifactPath(t, name) {
  const dir = path.join(ARTIFACTS, safeName(t ? t.fullName || t.name : 'misc'));
  mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

// One dispatcher child speaking the line protocol; requests are answered in order.
function startDispatcher(xdgDataHome) {
  const bin = process.env.TESSEL_DISPATCH_BIN;
  if (!bin) throw new Error('TESSEL_DISPATCH_BIN is not set (run through ctest)');
  const child = spawn(bin, [], {
    env: { ...process.env, XDG_DATA_HOME: xdgDataHome },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const pending = [];
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const waiter = pending.shift();
    if (waiter) waiter.resolve(line);
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      for (const waiter of pending.splice(0)) waiter.reject(new Error('dispatcher exited'));
      resolve({ code, signal });
    });
  });
  const sendLine = (text) => new Promise((resolve, reject) => {
    pending.push({ resolve, reject });
    child.stdin.write(text.replace(/\n/g, ' ') + '\n');
  });
  return {
    xdgDataHome,
    child,
    sendLine,
    request: async (cmd, args = {}) => JSON.parse(await sendLine(JSON.stringify({ cmd, args }))),
    async stop() {
      child.stdin.end();
      const { code, signal } = await exited;
      if (code !== 0) throw new Error(`dispatcher exited with ${code ?? signal}:\n${stderr}`);
    },
  };
}

export async function dispatchOnce(requests, { xdgDataHome }) {
  const dispatcher = startDispatcher(xdgDataHome);
  const replies = [];
  try {
    for (const { cmd, args } of requests) replies.push(await dispatcher.request(cmd, args));
  } finally {
    await dispatcher.stop();
  }
  return replies;
}

function replyLine(reply) {
  return JSON.stringify(reply);
}

export async function openPage(t, options = {}) {
  const mode = options.mode || 'native';
  const viewport = options.viewport || { width: 1440, height: 920 };
  const session = {
    calls: [],
    warnings: [],
    consoleMessages: [],
    cspViolations: [],
    pageErrors: [],
    externalRequests: [],
    dispatcher: null,
    artifactPath: (name) => artifactPath(t, name),
  };
  let dataHome = null;
  if (mode === 'native') {
    if (!options.xdgDataHome) dataHome = tempFolder('tessel-browser-');
    session.dispatcher = startDispatcher(options.xdgDataHome || dataHome);
    if (options.before) await options.before(session.dispatcher);
  }

  const context = await sharedContext();
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  session.context = context;
  session.page = page;

  let closed = false;
  session.close = async () => {
    if (closed) return;
    closed = true;
    openSessions.delete(session);
    await page.close();
    if (session.dispatcher) await session.dispatcher.stop();
    if (dataHome) rmSync(dataHome, { recursive: true, force: true });
    const faults = [];
    if (session.cspViolations.length) faults.push('CSP violations: ' + JSON.stringify(session.cspViolations));
    if (session.pageErrors.length) faults.push('page errors: ' + session.pageErrors.join(' | '));
    if (session.externalRequests.length) faults.push('external requests: ' + session.externalRequests.join(', '));
    if (faults.length) throw new Error(faults.join('\n'));
  };
  openSessions.add(session);
  if (t && typeof t.after === 'function') t.after(() => session.close());

  const served = { 'app.js': options.internals ? appJsWithInternals() : readFileSync(path.join(PAGE_DIR, 'app.js')) };
  const csp = cspHeader(served['app.js']);
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) {
      session.externalRequests.push(url.href);
      return route.abort();
    }
    // A rooted normalised path cannot climb out of the page folder.
    const file = path.join(PAGE_DIR, path.posix.normalize(decodeURIComponent(url.pathname)));
    let body = served[path.relative(PAGE_DIR, file)];
    try {
      body = body || readFileSync(file);
    } catch {
      return route.fulfill({ status: 404, body: 'not found' });
    }
    return route.fulfill({
      status: 200,
      headers: {
        'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Security-Policy': csp,
      },
      body,
    });
  });

  page.on('pageerror', (err) => session.pageErrors.push(String(err && err.stack || err)));
  page.on('console', (msg) => session.consoleMessages.push({ type: msg.type(), text: msg.text() }));
  // Warnings are caught at the call itself, so they are recorded before the call's promise settles.
  await page.exposeBinding('__tesselWarning', (_source, args) => {
    session.warnings.push({ text: args.map(String).join(' '), args });
  });
  await page.addInitScript(() => {
    const warn = console.warn.bind(console);
    const plain = (value) => {
      if (value instanceof Error) return value.message;
      try {
        return JSON.parse(JSON.stringify(value));
      } catch {
        return String(value);
      }
    };
    console.warn = (...args) => {
      window.__tesselWarning(args.map(plain));
      warn(...args);
    };
  });
  await page.exposeBinding('__tesselCspViolation', (_source, violation) => {
    session.cspViolations.push(violation);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__tesselCspViolation({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
    });
  });

  if (mode === 'native' || mode === 'fake') {
    await page.exposeBinding('__tesselPostMessage', async (_source, requestText) => {
      const request = JSON.parse(requestText);
      session.calls.push({ cmd: request.cmd, args: request.args });
      if (mode === 'native') {
        const forced = options.intercept ? await options.intercept(request.cmd, request.args) : undefined;
        if (forced !== undefined) return replyLine(forced);
        return session.dispatcher.sendLine(requestText);
      }
      try {
        const value = await options.fake(request.cmd, request.args);
        return replyLine({ ok: value === undefined ? null : value });
      } catch (err) {
        return replyLine({ err: err instanceof Error ? err.message : String(err) });
      }
    });
    // The window's message handler, replaced by the binding; bridge.js itself runs unchanged.
    await page.addInitScript(() => {
      window.webkit = { messageHandlers: { tessel: { postMessage: (text) => window.__tesselPostMessage(text) } } };
    });
    await page.addInitScript({ content: readFileSync(BRIDGE_JS, 'utf8') });
  }

  await page.goto(`${ORIGIN}/${options.path || 'index.html'}`);
  if (options.waitBoot !== false) await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'btn-demo');
  return session;
}

export async function openDemo(s) {
  await s.page.click('#btn-demo');
  await s.page.waitForFunction(() => !document.getElementById('app').hidden);
}

export function waitText(page, selector, text) {
  return page.waitForFunction(([sel, wanted]) => {
    const el = document.querySelector(sel);
    return Boolean(el) && el.textContent.includes(wanted);
  }, [selector, text]);
}

export async function pressOutsideFields(page, key) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press(key);
}

export async function submitDialog(page, dialogId) {
  await page.click(`#${dialogId} button[type="submit"]`);
  await page.waitForFunction((id) => !document.getElementById(id).open, dialogId);
}

export async function callsSettled(page) {
  await page.evaluate(() => window.orvantiTessel.invoke('dossier_status', {}).catch(() => {}));
}
