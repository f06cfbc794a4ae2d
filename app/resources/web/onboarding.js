// The onboarding page: eleven scenes, rendered from the last complete state.
(function () {
  "use strict";
  var UI = null;
  var SCENES = ["signIn", "welcome", "voice", "say", "type", "handOff", "teach", "notch", "permissions", "yours", "finish"];
  var state = { scene: "welcome", soundOn: true };
  var extra = { level: 0, micDone: false, pressed: null, notch: false, demos: {}, previewing: null };

  function post(type, fields) { window.Orvanel.post(type, fields); }
  function sceneName() { return SCENES.indexOf(state.scene) >= 0 ? state.scene : "welcome"; }
  function p(text, className) { return UI.el("p", className || "", text); }
  function key(label, name) {
    var node = UI.el("span", "key" + (extra.pressed === name ? " pressed" : ""), label);
    // Pressing the picture of a key plays the key's sound, as a hint of what to press.
    node.addEventListener("click", function () { post("sound", { name: "key" }); });
    return node;
  }
  function demoButton(name, label) {
    var button = UI.el("button", "primary", extra.demos[name] ? "Show again" : label);
    button.addEventListener("click", function () { post("demo", { name: name }); });
    return button;
  }

  // What Continue waits for, by scene, while it cannot act.
  var WAITS = {
    signIn: "Sign in to go on, or go back.",
    say: "Press Show me first, or Skip.",
    type: "Type a request first (double-tap Right Ctrl or open the typing field), or Skip.",
    handOff: "Press Show me first, or Skip.",
    teach: "Tap Right Alt to practise first, or Skip.",
    notch: "Move the pointer under the pill first, or Skip.",
    permissions: "Allow the microphone and accessibility to go on (or continue with typing only).",
    finish: "Allow the microphone and accessibility first."
  };
  // How to allow each permission on this computer.
  var HOW = {
    microphone: "Start the sound server (PipeWire or PulseAudio) and connect a microphone.",
    accessibility: "Orvanel reads windows over the session's accessibility bus (AT-SPI); Allow switches it on when the bus runs.",
    screen: "Screen capture needs an X11 session."
  };

  var SCENE = {
    signIn: function (main) {
      main.appendChild(UI.el("h1", "", "Sign in"));
      var auth = UI.text(state.auth, "signedOut");
      if (UI.text(state.authError)) main.appendChild(p(state.authError, "rec"));
      // While signing in, "auth" is the sign-in stage.
      if (auth !== "signedOut" && auth !== "signedIn") {
        main.appendChild(p("Finish signing in in your browser…", "muted"));
        var cancel = UI.el("button", "", "Cancel");
        cancel.addEventListener("click", function () { post("cancelSignIn"); });
        main.appendChild(cancel);
        return;
      }
      if (auth === "signedIn") {
        main.appendChild(p("Signed in as " + UI.text(state.email)));
        return;
      }
      var google = UI.el("button", "primary", "Continue with Google");
      google.addEventListener("click", function () { post("signInGoogle"); });
      main.appendChild(google);
      var row = UI.el("div", "row");
      var email = document.createElement("input");
      email.type = "email";
      email.id = "email";
      email.placeholder = "you@example.com";
      email.value = UI.text(state.email);
      var send = UI.el("button", "", "Email me a link");
      send.addEventListener("click", function () { post("signInEmail", { email: email.value }); });
      row.appendChild(email);
      row.appendChild(send);
      main.appendChild(row);
    },
    welcome: function (main) {
      main.appendChild(UI.el("h1", "", "Meet Orvanel Corvantis"));
      main.appendChild(p("An assistant you talk to. It sees what you point at, does things on your computer and learns what you show it."));
    },
    voice: function (main) {
      main.appendChild(UI.el("h1", "", "Say hello"));
      var row = UI.el("div", "row");
      row.appendChild(p("Tap"));
      row.appendChild(key("Right Ctrl", "command"));
      row.appendChild(p("and say something."));
      main.appendChild(row);
      var meter = UI.el("div", "meter");
      var fill = UI.el("div");
      fill.style.width = Math.round(Math.max(0, Math.min(1, extra.level)) * 100) + "%";
      meter.appendChild(fill);
      main.appendChild(meter);
      if (extra.micDone) main.appendChild(p("I heard you.", "ok"));
    },
    say: function (main) {
      main.appendChild(UI.el("h1", "", "Ask out loud"));
      main.appendChild(p("Say what you want done, the way you would ask a person."));
      main.appendChild(demoButton("say", "Show me"));
    },
    type: function (main) {
      main.appendChild(UI.el("h1", "", "Or type it"));
      var row = UI.el("div", "row");
      row.appendChild(p("Tap"));
      row.appendChild(key("Right Ctrl", "doubleCommand"));
      row.appendChild(p("twice to type a request."));
      main.appendChild(row);
      // For a keyboard without the key: the button opens the same typing field.
      main.appendChild(demoButton("type", "Open the typing field"));
    },
    handOff: function (main) {
      main.appendChild(UI.el("h1", "", "Hand it off"));
      main.appendChild(p("Longer jobs run in the background while you keep working."));
      main.appendChild(demoButton("handOff", "Show me"));
    },
    teach: function (main) {
      main.appendChild(UI.el("h1", "", "Teach by showing"));
      var row = UI.el("div", "row");
      row.appendChild(p("Tap"));
      row.appendChild(key("Right Alt", "option"));
      row.appendChild(p("and do it once; it learns the steps."));
      main.appendChild(row);
    },
    notch: function (main) {
      main.appendChild(UI.el("h1", "", "Your chats live up top"));
      main.appendChild(p(extra.notch ? "That's it: your recent chats and skills." : "Move the pointer to the top of the screen, under the pill."));
    },
    permissions: function (main) {
      main.appendChild(UI.el("h1", "", "A few permissions"));
      var flags = state.permissions && typeof state.permissions === "object" ? state.permissions : {};
      [["microphone", "Microphone"], ["accessibility", "Accessibility"], ["screen", "Screen capture"]].forEach(function (pair) {
        var row = UI.el("div", "perm");
        row.appendChild(UI.el("span", "label", pair[1]));
        var granted = flags[pair[0]] === true;
        row.appendChild(UI.el("span", granted ? "ok" : "muted", granted ? "Allowed" : "Not yet"));
        var allow = UI.el("button", "", "Allow");
        allow.disabled = granted;
        allow.addEventListener("click", function () { post("allow", { permission: pair[0] }); });
        row.appendChild(allow);
        main.appendChild(row);
        // No dialog grants these here: what to do instead. The page follows by itself.
        if (!granted && HOW[pair[0]]) main.appendChild(p(HOW[pair[0]], "muted how"));
      });
      // No sound server answers: the typing path works without a microphone.
      if (flags.microphone !== true) {
        main.appendChild(p("No microphone answers here. Go on with typing only: double-tap Right Ctrl to type a request. " +
          "To talk later, start the sound server with a microphone; Settings › Permissions shows when it is allowed.", "muted typing"));
        var typing = UI.el("button", "", "Continue with typing only");
        typing.id = "typingOnly";
        typing.addEventListener("click", function () { post("typingOnly"); });
        main.appendChild(typing);
      }
    },
    yours: function (main) {
      main.appendChild(UI.el("h1", "", "Make it yours"));
      var name = document.createElement("input");
      name.type = "text";
      name.id = "name";
      name.placeholder = "Your name";
      name.value = UI.text(state.name);
      // The page draws itself anew at every message: what is typed stays in its state.
      name.addEventListener("input", function () { state.name = name.value; });
      name.addEventListener("change", function () { post("setName", { name: name.value }); });
      main.appendChild(name);
      var voices = UI.el("div", "row chips");
      (Array.isArray(state.voices) ? state.voices : []).forEach(function (v) {
        if (typeof v !== "string") return;
        var choose = UI.el("button", v === state.voice ? "primary" : "", v);
        choose.addEventListener("click", function () { post("setVoice", { voice: v }); });
        voices.appendChild(choose);
      });
      main.appendChild(voices);
      var preview = UI.el("button", "", extra.previewing ? "Playing…" : "Preview voice");
      preview.addEventListener("click", function () { post("previewVoice", { voice: UI.text(state.voice, "marin") }); });
      main.appendChild(preview);
    },
    finish: function (main) {
      main.appendChild(UI.el("h1", "", "You're set"));
      var row = UI.el("div", "row");
      row.appendChild(p("Tap"));
      row.appendChild(key("Right Ctrl", "command"));
      row.appendChild(p("whenever you need me."));
      main.appendChild(row);
    }
  };

  function render() {
    var name = sceneName();
    document.body.dataset.view = name;
    var main = document.getElementById("scene");
    UI.clear(main);
    SCENE[name](main);
    var dots = document.getElementById("dots");
    UI.clear(dots);
    SCENES.forEach(function (s) { dots.appendChild(UI.el("span", s === name ? "on" : "")); });
    document.getElementById("back").disabled = name === "signIn" || (name === "welcome" && state.accountAvailable !== true);
    document.getElementById("skip").hidden = name === "permissions" || name === "yours" || name === "finish";
    var next = document.getElementById("next");
    next.textContent = name === "finish" ? "Finish" : "Continue";
    next.disabled = state.canContinue === false;
    // Without a microphone the permissions scene says itself how to go on.
    var explained = name === "permissions" && !(state.permissions && state.permissions.microphone === true);
    if (next.disabled && WAITS[name] && !explained) main.appendChild(p(WAITS[name], "muted waits"));
    document.getElementById("sound").textContent = state.soundOn === false ? "♪̸" : "♪";
  }

  window.OrvanelPage = {
    start: function () {
      UI = window.OrvanelUI;
      document.getElementById("back").addEventListener("click", function () { post("back"); });
      document.getElementById("next").addEventListener("click", function () { post(sceneName() === "finish" ? "finish" : "next"); });
      // Enter continues (or finishes) from anywhere but a control that takes it itself: a
      // button presses itself, a field commits its text.
      document.addEventListener("keydown", function (event) {
        if (event.key !== "Enter" || event.defaultPrevented) return;
        var target = event.target;
        if (target && ["BUTTON", "INPUT", "TEXTAREA", "SELECT"].indexOf(target.tagName) >= 0) return;
        var button = document.getElementById("next");
        if (!button.disabled) button.click();
      });
      document.getElementById("skip").addEventListener("click", function () { post("skip"); });
      document.getElementById("sound").addEventListener("click", function () { post("setSound", { on: state.soundOn === false }); });
      window.Orvanel.onMessage(function (message) {
        switch (message.type) {
          case "state":
            if (message.state && typeof message.state === "object") {
              if (message.state.scene !== state.scene) extra = { level: 0, micDone: false, pressed: null, notch: false, demos: {}, previewing: extra.previewing };
              state = message.state;
            }
            break;
          case "micLevel": extra.level = typeof message.value === "number" ? message.value : 0; break;
          case "micDone": extra.micDone = true; break;
          case "key": extra.pressed = UI.text(message.key); break;
          case "notchHovered": extra.notch = true; break;
          case "demoDone": if (typeof message.name === "string") extra.demos[message.name] = true; break;
          case "previewing": extra.previewing = typeof message.voice === "string" ? message.voice : null; break;
          default: return;
        }
        render();
      });
      render();
    }
  };
})();
