// The settings page: eight sections over the complete state the app pushes.
(function () {
  "use strict";
  var UI = null;
  var SECTIONS = ["general", "voice", "shortcuts", "privacy", "history", "permissions", "account", "about"];
  var TITLES = {
    general: "General", voice: "Voice", shortcuts: "Shortcuts", privacy: "Privacy",
    history: "History", permissions: "Permissions", account: "Account", about: "About"
  };
  var state = {};
  var section = "general";
  var previewing = null;

  function post(type, fields) { window.Orvanel.post(type, fields); }
  function bool(value, fallback) { return typeof value === "boolean" ? value : fallback; }
  function list(value) { return Array.isArray(value) ? value : []; }

  function p(text) { return UI.el("p", "muted", text); }

  function renderNav() {
    var nav = document.getElementById("sections");
    UI.clear(nav);
    // The name stays in view whatever section is open.
    var name = document.createElement("input");
    name.type = "text";
    name.id = "name";
    name.placeholder = "Your name";
    name.setAttribute("aria-label", "Your name");
    name.value = UI.text(state.name);
    name.addEventListener("change", function () { post("set", { key: "name", value: name.value }); });
    nav.appendChild(name);
    SECTIONS.forEach(function (name) {
      var button = UI.el("button", name === section ? "selected" : "", TITLES[name]);
      button.dataset.section = name;
      button.addEventListener("click", function () {
        section = name;
        document.body.dataset.view = section;
        var buttons = document.querySelectorAll("#sections button");
        for (var b = 0; b < buttons.length; b++) buttons[b].className = buttons[b].dataset.section === section ? "selected" : "";
        var parts = document.querySelectorAll("#content > section");
        for (var i = 0; i < parts.length; i++) parts[i].hidden = parts[i].dataset.section !== section;
      });
      nav.appendChild(button);
    });
  }

  function field(label, control) {
    var row = UI.el("div", "field");
    row.appendChild(UI.el("label", "", label));
    row.appendChild(control);
    return row;
  }

  function checkbox(key, checked) {
    var box = document.createElement("input");
    box.type = "checkbox";
    box.checked = checked;
    box.addEventListener("change", function () { post("set", { key: key, value: box.checked }); });
    return box;
  }

  function general(main) {
    main.appendChild(UI.el("h1", "", "General"));
    main.appendChild(p("Your name is at the top left; the assistant uses it when it talks to you."));
    main.appendChild(field("Sound effects", checkbox("soundsEnabled", bool(state.soundsEnabled, true))));
    var volume = document.createElement("input");
    volume.type = "range";
    volume.min = "0";
    volume.max = "1";
    volume.step = "0.05";
    volume.value = String(typeof state.soundsVolume === "number" ? state.soundsVolume : 0.5);
    volume.addEventListener("change", function () { post("set", { key: "soundsVolume", value: Number(volume.value) }); });
    main.appendChild(field("Volume", volume));
  }

  function voice(main) {
    main.appendChild(UI.el("h1", "", "Voice"));
    var select = document.createElement("select");
    list(state.voices).forEach(function (name) {
      if (typeof name !== "string") return;
      var option = UI.el("option", "", name);
      option.value = name;
      option.selected = name === state.voice;
      select.appendChild(option);
    });
    select.addEventListener("change", function () { post("set", { key: "voice", value: select.value }); });
    main.appendChild(field("Voice", select));
    var preview = UI.el("button", "", previewing ? "Playing " + previewing + "…" : "Preview");
    preview.id = "previewVoice";
    preview.disabled = !!previewing;
    preview.addEventListener("click", function () { post("previewVoice", { voice: select.value || UI.text(state.voice, "marin") }); });
    main.appendChild(field("Listen", preview));
  }

  function shortcuts(main) {
    main.appendChild(UI.el("h1", "", "Shortcuts"));
    [["Right Ctrl", "Start or pause talking"], ["Right Ctrl twice", "Type a request"],
     ["Right Alt", "Start or stop teaching"], ["Esc", "Stop what is running"]].forEach(function (pair) {
      var card = UI.el("div", "row");
      card.appendChild(UI.el("span", "flag", pair[0]));
      card.appendChild(UI.el("span", "muted", pair[1]));
      main.appendChild(card);
    });
  }

  function privacy(main) {
    main.appendChild(UI.el("h1", "", "Privacy"));
    main.appendChild(field("Share screen while speaking", checkbox("shareScreen", bool(state.shareScreen, true))));
    var files = UI.el("button", "", "File access…");
    files.id = "fileAccess";
    files.addEventListener("click", function () { post("fileAccess"); });
    main.appendChild(field("Reads " + UI.text(state.fileAccess, "your folders"), files));
  }

  function appList(apps, label, action) {
    var ul = UI.el("ul", "apps");
    list(apps).forEach(function (app) {
      if (!app || typeof app.bundle !== "string") return;
      var li = UI.el("li");
      li.appendChild(UI.el("span", "", UI.text(app.name, app.bundle)));
      var button = UI.el("button", "", label);
      button.addEventListener("click", function () { post(action, { bundle: app.bundle }); });
      li.appendChild(button);
      ul.appendChild(li);
    });
    return ul;
  }

  function history(main) {
    main.appendChild(UI.el("h1", "", "History"));
    main.appendChild(field("Record activity", checkbox("historyEnabled", bool(state.historyEnabled, true))));
    var open = UI.el("button", "", "Open activity");
    open.addEventListener("click", function () { post("openHistory"); });
    var refresh = UI.el("button", "", "Refresh apps");
    refresh.addEventListener("click", function () { post("refreshHistoryApps"); });
    var row = UI.el("div", "row");
    row.appendChild(open);
    row.appendChild(refresh);
    main.appendChild(row);
    main.appendChild(UI.el("h2", "", "Not recorded"));
    main.appendChild(appList(state.excludedApps, "Record again", "includeHistoryApp"));
    main.appendChild(UI.el("h2", "", "Running apps"));
    main.appendChild(appList(state.runningApps, "Don't record", "excludeHistoryApp"));
  }

  function permissions(main) {
    main.appendChild(UI.el("h1", "", "Permissions"));
    var flags = state.permissions && typeof state.permissions === "object" ? state.permissions : {};
    [["microphone", "Microphone"], ["accessibility", "Accessibility"], ["screen", "Screen capture"]].forEach(function (pair) {
      var granted = flags[pair[0]] === true;
      var row = UI.el("div", "field");
      row.appendChild(UI.el("label", "", pair[1]));
      row.appendChild(UI.el("span", granted ? "flag ok" : "flag rec", granted ? "Allowed" : "Not allowed"));
      var ask = UI.el("button", "", "Allow");
      ask.disabled = granted;
      ask.addEventListener("click", function () { post("allow", { permission: pair[0] }); });
      row.appendChild(ask);
      main.appendChild(row);
    });
    var check = UI.el("button", "", "Check everything");
    check.addEventListener("click", function () { post("checkEverything"); });
    main.appendChild(check);
  }

  function account(main) {
    main.appendChild(UI.el("h1", "", "Account"));
    var info = state.account && typeof state.account === "object" ? state.account : {};
    if (info.state === "signedIn") {
      main.appendChild(UI.el("p", "", "Signed in as " + UI.text(info.email)));
      var out = UI.el("button", "", "Sign out");
      out.addEventListener("click", function () { post("signOut"); });
      main.appendChild(out);
    } else if (info.state === "signedOut") {
      main.appendChild(UI.el("p", "muted", "Not signed in."));
      if (UI.text(info.message)) main.appendChild(UI.el("p", "rec", info.message));
      var google = UI.el("button", "primary", "Sign in with Google");
      google.addEventListener("click", function () { post("signInGoogle"); });
      var email = UI.el("button", "", "Sign in with email");
      email.addEventListener("click", function () { post("signInEmail"); });
      var row = UI.el("div", "row");
      row.appendChild(google);
      row.appendChild(email);
      main.appendChild(row);
    } else {
      main.appendChild(UI.el("p", "muted", "No account service is set up."));
      main.appendChild(UI.el("p", "muted", "Set SUPABASE_URL and SUPABASE_ANON_KEY in the environment " +
        "or in .env of the checkout the app was built in, then reopen Orvanel."));
    }
  }

  function about(main) {
    main.appendChild(UI.el("h1", "", "Orvanel Corvantis"));
    main.appendChild(UI.el("p", "muted", "Version " + UI.text(state.version, "")));
    var folders = state.folders || {};
    [["Data", folders.data], ["Preferences", folders.preferences], ["Logs", folders.logs]].forEach(function (row) {
      if (row[1]) main.appendChild(UI.el("p", "muted", row[0] + ": " + row[1]));
    });
    var replay = UI.el("button", "", "Replay introduction");
    replay.addEventListener("click", function () { post("replayIntro"); });
    main.appendChild(replay);
  }

  var RENDER = {
    general: general, voice: voice, shortcuts: shortcuts, privacy: privacy,
    history: history, permissions: permissions, account: account, about: about
  };

  function render() {
    document.body.dataset.view = section;
    renderNav();
    // Every section is in the page, so its fields (the name among them) always exist; only
    // the selected one shows.
    var main = document.getElementById("content");
    UI.clear(main);
    SECTIONS.forEach(function (name) {
      var part = UI.el("section");
      part.dataset.section = name;
      part.hidden = name !== section;
      RENDER[name](part);
      main.appendChild(part);
    });
  }

  window.OrvanelPage = {
    start: function () {
      UI = window.OrvanelUI;
      window.Orvanel.onMessage(function (message) {
        if (message.type === "state") {
          if (message.state && typeof message.state === "object") state = message.state;
          if (typeof message.section === "string" && SECTIONS.indexOf(message.section) >= 0) section = message.section;
          render();
        } else if (message.type === "previewing") {
          previewing = typeof message.voice === "string" ? message.voice : null;
          if (section === "voice") render();
        }
      });
      render();
    }
  };
})();
