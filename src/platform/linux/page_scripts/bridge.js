// Injected by the shell at the start of every page, before the page's own scripts: the road from the page
// to the program. Messages go out through the "quorvale" script message handler as JSON text, each led by
// the window's token (`quorvaleToken`, which the shell gives this script alone, in the top frame only, so
// that a message from any other frame is refused); answers and events come back, in order, through
// __quorvaleDeliver.
(() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvale;
  if (!handler || window.__quorvaleBridge) {
    return;
  }
  const pending = new Map();
  const sinks = [];
  let nextId = 1;
  let resolveLabel;
  const label = new Promise((resolve) => {
    resolveLabel = resolve;
  });

  const deliver = (message) => {
    if (message.kind === "answer") {
      const call = pending.get(message.id);
      if (call) {
        pending.delete(message.id);
        if (message.ok) {
          call.resolve(message.answer);
        } else {
          call.reject(message.answer);
        }
      }
    } else if (message.kind === "event") {
      for (const sink of sinks) {
        sink({ event: message.event, payload: message.payload });
      }
    } else if (message.kind === "hello") {
      resolveLabel(message.label);
    }
  };

  const bridge = Object.freeze({
    label: () => label,
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        handler.postMessage(
          JSON.stringify({
            token: quorvaleToken,
            kind: "invoke",
            id,
            command,
            args: args === undefined ? {} : args,
          }),
        );
      }),
    onEvent: (sink) => {
      sinks.push(sink);
    },
  });
  Object.defineProperty(window, "__quorvaleBridge", { value: bridge });
  // The mark by which a page knows it runs inside the program's window.
  Object.defineProperty(window, "__quorvaleNative", { value: true });
  Object.defineProperty(window, "__quorvaleDeliver", { value: deliver });
  handler.postMessage(JSON.stringify({ token: quorvaleToken, kind: "hello" }));
})();
