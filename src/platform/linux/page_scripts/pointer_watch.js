// Injected by the shell at the start of every page. WebKit works out what lies under the pointer, and with it
// the tooltip it shows, only when the pointer moves: a page that removes, covers or retitles the element
// under a resting pointer leaves that element's tooltip on the screen. This script notices such a change
// and tells the shell through the "quorvalePointer" handler, which has WebKit look under the pointer again.
(() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvalePointer;
  if (!handler) {
    return;
  }
  // What the pointer was last over and where, as the page's own events told it; none once it left.
  let over = null;
  let x = 0;
  let y = 0;
  let retitled = false;
  let looking = false;
  // What it was over and what lay there when the shell was last told: a difference that looking again
  // did not end (a hit test of WebKit's own that the page's disagrees with) is told once.
  let told = [null, null];

  const lookAgain = () => {
    looking = false;
    if (!over) {
      return;
    }
    const hit = document.elementFromPoint(x, y);
    const titleChanged = retitled;
    retitled = false;
    if (!titleChanged && (hit === over || (told[0] === over && told[1] === hit))) {
      return;
    }
    told = [over, hit];
    handler.postMessage("");
  };
  // Once a batch of changes at most, in a task of its own: asking where the pointer is lays the page out.
  // Not in an animation frame: asking for one runs WebKit's display link for a score of frames, so a dot
  // that pulses under a resting pointer kept the page and the shell waking sixty times a second.
  const changed = (records) => {
    if (!over) {
      return;
    }
    for (const record of records) {
      if (record.attributeName === "title" && record.target.contains(over)) {
        retitled = true;
      }
    }
    if (!looking) {
      looking = true;
      setTimeout(lookAgain, 0);
    }
  };

  const options = { capture: true, passive: true };
  addEventListener(
    "pointerover",
    (event) => {
      over = event.target instanceof Element ? event.target : null;
      x = event.clientX;
      y = event.clientY;
    },
    options,
  );
  addEventListener(
    "pointermove",
    (event) => {
      x = event.clientX;
      y = event.clientY;
    },
    options,
  );
  addEventListener(
    "pointerout",
    (event) => {
      if (event.relatedTarget === null) {
        over = null;
      }
    },
    options,
  );
  new MutationObserver(changed).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    // A title changes the tooltip; a class, a style or "hidden" can show or hide what covers the pointer.
    attributeFilter: ["title", "class", "style", "hidden"],
  });
})();
