// The pages' side of the bridge: window.Orvanel.receive takes the app's messages, post()
// sends the page's own, and "ready" is posted once receive is installed (again after a
// reload). Every page script registers its handler with Orvanel.onMessage before this runs.
(function () {
  "use strict";
  var handlers = [];
  function post(type, fields) {
    var message = { type: type };
    if (fields) {
      for (var key in fields) {
        if (Object.prototype.hasOwnProperty.call(fields, key)) message[key] = fields[key];
      }
    }
    try {
      window.webkit.messageHandlers.orvanel.postMessage(message);
    } catch (error) {
      // Outside the app there is no handler: the page still renders.
    }
  }
  function receive(message) {
    if (!message || typeof message !== "object" || typeof message.type !== "string") return;
    for (var i = 0; i < handlers.length; i++) {
      try {
        handlers[i](message);
      } catch (error) {
        if (window.console) console.error(error);
      }
    }
  }
  window.Orvanel = {
    receive: receive,
    post: post,
    onMessage: function (handler) { handlers.push(handler); }
  };
  // Shared helpers of the pages: elements built from text only, never from markup.
  window.OrvanelUI = {
    el: function (tag, className, text) {
      var node = document.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined && text !== null) node.textContent = String(text);
      return node;
    },
    clear: function (node) {
      while (node.firstChild) node.removeChild(node.firstChild);
    },
    text: function (value, fallback) {
      return typeof value === "string" ? value : (fallback === undefined ? "" : fallback);
    },
    // Only PNG data URLs a message carried become image sources.
    imageURL: function (value) {
      return typeof value === "string" && value.indexOf("data:image/png;base64,") === 0 ? value : null;
    },
    duration: function (seconds) {
      var s = typeof seconds === "number" && isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0;
      var h = Math.floor(s / 3600);
      var m = Math.floor((s % 3600) / 60);
      if (h > 0) return h + " h " + m + " min";
      if (m > 0) return m + " min";
      return s + " s";
    }
  };
  function announce() {
    if (window.OrvanelPage && typeof window.OrvanelPage.start === "function") window.OrvanelPage.start();
    post("ready");
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", announce);
  } else {
    announce();
  }
})();
