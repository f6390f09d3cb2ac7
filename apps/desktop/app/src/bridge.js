// The page's one road to the native commands. The window injects this script at document
// start; it defines the frozen global `orvantiTessel` whose invoke(cmd, args) resolves with the
// command's JSON value or rejects with its error text. The transport is the window's script
// message handler `tessel`, which answers each request with one reply line,
// {"ok": VALUE} or {"err": TEXT}; browser tests stand in for that handler and nothing else.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const transport = handlers && handlers.tessel;
  if (!transport || typeof transport.postMessage !== 'function') return;

  const invoke = (cmd, args) =>
    Promise.resolve(transport.postMessage(JSON.stringify({ cmd: String(cmd), args: args ?? {} })))
      .then((line) => {
        const reply = JSON.parse(line);
        if (Object.prototype.hasOwnProperty.call(reply, 'ok')) return reply.ok;
        throw typeof reply.err === 'string' ? reply.err : JSON.stringify(reply.err);
      });

  Object.defineProperty(window, 'orvantiTessel', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
