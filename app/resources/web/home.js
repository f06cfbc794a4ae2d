// The home page: chats, skills and running tasks from each complete "home" message, and one
// open thread from "thread" messages. A "home" message never closes an open thread.
(function () {
  "use strict";
  var UI = null;
  var TABS = ["chats", "skills", "running"];
  var home = { chats: [], skills: [], running: null };
  var tab = "chats";
  var thread = null;

  function post(type, fields) { window.Orvanel.post(type, fields); }
  function list(value) { return Array.isArray(value) ? value : []; }

  function when(ms) {
    if (typeof ms !== "number" || !isFinite(ms)) return "";
    return new Date(ms).toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
  }

  function renderChats(main) {
    var chats = list(home.chats);
    if (!chats.length) main.appendChild(UI.el("p", "muted", "No chats yet. Tap Right Ctrl and ask."));
    chats.forEach(function (chat) {
      if (!chat || typeof chat.id !== "string") return;
      var row = UI.el("div", "chat");
      var thumb = UI.imageURL(chat.thumb);
      if (thumb) {
        var img = document.createElement("img");
        img.src = thumb;
        img.alt = "";
        row.appendChild(img);
      }
      var body = UI.el("div", "body");
      body.appendChild(UI.el("div", "title", UI.text(chat.title)));
      body.appendChild(UI.el("div", "last", UI.text(chat.last)));
      row.appendChild(body);
      row.appendChild(UI.el("span", "status-" + UI.text(chat.status), UI.text(chat.status)));
      row.addEventListener("click", function () { post("openThread", { id: chat.id }); });
      if (chat.result === true) {
        var open = UI.el("button", "", "Open");
        open.addEventListener("click", function (event) {
          event.stopPropagation();
          post("openResult", { id: chat.id });
        });
        row.appendChild(open);
      }
      var remove = UI.el("button", "", "✕");
      remove.setAttribute("aria-label", "Delete");
      remove.addEventListener("click", function (event) {
        event.stopPropagation();
        post("deleteThread", { id: chat.id });
      });
      row.appendChild(remove);
      main.appendChild(row);
    });
  }

  function renderSkills(main) {
    var skills = list(home.skills);
    if (!skills.length) main.appendChild(UI.el("p", "muted", "No skills yet. Tap Right Alt to teach one."));
    skills.forEach(function (skill) {
      if (!skill || typeof skill !== "object") return;
      var row = UI.el("div", "chat");
      var icon = UI.imageURL(skill.appIcon) || UI.imageURL(skill.symbol);
      if (icon) {
        var img = document.createElement("img");
        img.src = icon;
        img.alt = "";
        row.appendChild(img);
      }
      var body = UI.el("div", "body");
      body.appendChild(UI.el("div", "title", UI.text(skill.name, "Skill")));
      body.appendChild(UI.el("div", "last", list(skill.steps).filter(function (s) { return typeof s === "string"; }).join(" · ")));
      row.appendChild(body);
      var run = UI.el("button", "primary", "Run");
      run.addEventListener("click", function () { post("runSkill", { name: UI.text(skill.name, "Skill"), id: UI.text(skill.id) }); });
      row.appendChild(run);
      main.appendChild(row);
    });
  }

  function renderRunning(main) {
    var running = home.running && typeof home.running === "object" ? home.running : null;
    if (!running) {
      main.appendChild(UI.el("p", "muted", "Nothing is running."));
      return;
    }
    main.appendChild(UI.el("h2", "", UI.text(running.title, "Working")));
    if (typeof running.detail === "string") main.appendChild(UI.el("p", "muted", running.detail));
    var stop = UI.el("button", "", "Stop");
    stop.addEventListener("click", function () { post("stopTask"); });
    main.appendChild(stop);
  }

  function renderThread() {
    var section = document.getElementById("thread");
    UI.clear(section);
    var back = UI.el("button", "", "‹ Chats");
    back.addEventListener("click", function () {
      thread = null;
      render();
    });
    section.appendChild(back);
    section.appendChild(UI.el("h2", "", UI.text(thread.title)));
    list(thread.messages).forEach(function (message) {
      if (!message || typeof message !== "object") return;
      var item = UI.el("div", "message " + UI.text(message.role), UI.text(message.text));
      item.title = when(message.at);
      section.appendChild(item);
    });
    var actions = UI.el("div", "row");
    var again = UI.el("button", "", "Ask again");
    again.addEventListener("click", function () { post("askAgain", { id: thread.id }); });
    actions.appendChild(again);
    if (thread.result === true) {
      var result = UI.el("button", "", "Open result");
      result.addEventListener("click", function () { post("openResult", { id: thread.id }); });
      actions.appendChild(result);
    }
    section.appendChild(actions);
    var reply = UI.el("div", "reply");
    var field = document.createElement("textarea");
    field.id = "replyText";
    field.placeholder = "Reply…";
    var send = UI.el("button", "primary", "Send");
    send.addEventListener("click", function () {
      if (!field.value.trim()) return;
      post("reply", { id: thread.id, text: field.value });
      field.value = "";
    });
    reply.appendChild(field);
    reply.appendChild(send);
    section.appendChild(reply);
  }

  function render() {
    var open = thread !== null;
    document.body.dataset.view = open ? "thread" : tab;
    var buttons = document.querySelectorAll("#tabs button");
    for (var i = 0; i < buttons.length; i++) buttons[i].className = buttons[i].dataset.tab === tab ? "selected" : "";
    var main = document.getElementById("list");
    var section = document.getElementById("thread");
    main.hidden = open;
    section.hidden = !open;
    if (open) {
      renderThread();
      UI.clear(main);
      return;
    }
    UI.clear(section);
    UI.clear(main);
    if (tab === "skills") renderSkills(main);
    else if (tab === "running") renderRunning(main);
    else renderChats(main);
  }

  window.OrvanelPage = {
    start: function () {
      UI = window.OrvanelUI;
      if (location.hash === "#skills") tab = "skills";
      var buttons = document.querySelectorAll("#tabs button");
      for (var i = 0; i < buttons.length; i++) {
        buttons[i].addEventListener("click", function (event) {
          tab = event.currentTarget.dataset.tab;
          thread = null;
          render();
        });
      }
      document.getElementById("settings").addEventListener("click", function () { post("settings"); });
      document.getElementById("quit").addEventListener("click", function () { post("quit"); });
      document.getElementById("activity").addEventListener("click", function () { post("activityHistory"); });
      document.getElementById("close").addEventListener("click", function () { post("close"); });
      window.Orvanel.onMessage(function (message) {
        if (message.type === "home") {
          if (message.home && typeof message.home === "object") home = message.home;
          if (TABS.indexOf(message.tab) >= 0) tab = message.tab;
          // Keeps an open thread: the app sends "thread" after "home" to refresh it.
          if (thread === null) render();
          else document.body.dataset.view = "thread";
        } else if (message.type === "thread") {
          if (message.thread && typeof message.thread === "object" && typeof message.thread.id === "string") {
            thread = message.thread;
            render();
          }
        }
      });
      render();
    }
  };
})();
