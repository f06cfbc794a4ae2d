// The app's web pages in headless chromium, under the same content policy as in the app.
// A shim installed before each page loads stands in for the app's script-message handler
// and records what the page posts; the pages are served through the driver's request
// routing from a made-up host, and every other request is refused.
//   node tests/pages/pages_test.mjs WEB_FOLDER
import { chromium } from "playwright-core";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";

const webFolder = path.resolve(process.argv[2] ?? "app/resources/web");
const HOST = "http://pages.test/";
const MARKUP = "<img src=x onerror=\"window.__pwned=1\"><b>bold</b><script>window.__pwned=2</script>";
const TYPES = { html: "text/html", js: "text/javascript", css: "text/css" };

let failures = 0;
function check(holds, what, detail) {
  if (holds) return;
  failures += 1;
  console.error(`FAIL ${what}${detail === undefined ? "" : ": " + JSON.stringify(detail)}`);
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
const context = await browser.newContext({ viewport: { width: 1120, height: 740 } });
await context.addInitScript(() => {
  window.__posted = [];
  window.webkit = {
    messageHandlers: { orvanel: { postMessage: (message) => window.__posted.push(JSON.parse(JSON.stringify(message))) } }
  };
});
await context.route("**/*", async (route) => {
  const url = new URL(route.request().url());
  const name = url.pathname.slice(1);
  if (url.origin + "/" !== HOST || !/^[a-z]+\.(html|js|css)$/.test(name)) return route.abort();
  try {
    const body = await readFile(path.join(webFolder, name));
    await route.fulfill({ status: 200, contentType: TYPES[name.split(".")[1]], body });
  } catch {
    await route.fulfill({ status: 404, body: "" });
  }
});

async function open(name) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(HOST + name + ".html");
  await page.waitForFunction(() => window.__posted.some((m) => m.type === "ready"));
  return {
    page,
    errors,
    send: (message) => page.evaluate((m) => window.Orvanel.receive(m), message),
    view: () => page.evaluate(() => document.body.dataset.view),
    posted: () => page.evaluate(() => window.__posted),
    forget: () => page.evaluate(() => { window.__posted = []; }),
  };
}

// Runs each action on a page after its messages and compares the one message it posted.
async function catalogue(name, cases) {
  const p = await open(name);
  for (const c of cases) {
    for (const message of c.before ?? []) await p.send(message);
    await p.forget();
    await c.act(p.page);
    const posted = await p.posted();
    check(posted.length === 1 && isDeepStrictEqual(posted[0], c.expect), `${name}: ${c.name}`, posted);
  }
  check(p.errors.length === 0, `${name}: no script errors`, p.errors);
  await p.page.close();
}

// Every element the markup would make, and whether its script ran.
async function markupStayedText(p, what) {
  const made = await p.page.evaluate(() => ({
    images: document.querySelectorAll('img[src="x"]').length,
    bold: document.querySelectorAll("b").length,
    scripts: document.querySelectorAll("body script:not([src])").length,
    pwned: window.__pwned ?? null,
  }));
  check(isDeepStrictEqual(made, { images: 0, bold: 0, scripts: 0, pwned: null }), `${what}: markup stays text`, made);
}

// ---- Each page posts "ready" and renders from minimal states ----

for (const [name, first] of [["settings", "general"], ["onboarding", "welcome"], ["work", "day"], ["home", "chats"]]) {
  const p = await open(name);
  const ready = (await p.posted()).filter((m) => m.type === "ready");
  check(isDeepStrictEqual(ready, [{ type: "ready" }]), `${name}: posts ready once`, ready);
  check((await p.view()) === first, `${name}: first view`, await p.view());
  await p.page.close();
}

{
  const p = await open("settings");
  const steps = [
    [{ type: "state", state: {} }, "general"],
    [{ type: "state", state: {}, section: "privacy" }, "privacy"],
    [{ type: "state", state: {} }, "privacy"],
    [{ type: "state", state: {}, section: "nowhere" }, "privacy"],
  ];
  for (const [message, view] of steps) {
    await p.send(message);
    check((await p.view()) === view, "settings: minimal state shows " + view, await p.view());
    check(await p.page.evaluate(() => !!document.getElementById("name")), "settings: the name field exists");
  }
  check(p.errors.length === 0, "settings: minimal states raise no error", p.errors);
  await p.page.close();
}

{
  const p = await open("onboarding");
  for (const scene of ["signIn", "welcome", "voice", "say", "type", "handOff", "teach", "notch", "permissions", "yours",
                       "finish"]) {
    await p.send({ type: "state", state: { scene, soundOn: true } });
    check((await p.view()) === scene, "onboarding: minimal state shows " + scene, await p.view());
  }
  check(p.errors.length === 0, "onboarding: minimal states raise no error", p.errors);
  await p.page.close();
}

{
  const p = await open("work");
  for (const [message, view] of [[{ type: "work" }, "day"], [{ type: "work", week: true }, "week"],
                                 [{ type: "work", days: [{}], error: "Activity couldn’t load." }, "day"]]) {
    await p.send(message);
    check((await p.view()) === view, "work: minimal message shows " + view, await p.view());
  }
  const error = await p.page.evaluate(() => [document.getElementById("error").hidden,
                                             document.getElementById("error").textContent]);
  check(isDeepStrictEqual(error, [false, "Activity couldn’t load."]), "work: shows the error sentence", error);
  check(p.errors.length === 0, "work: minimal messages raise no error", p.errors);
  await p.page.close();
}

{
  const p = await open("home");
  const steps = [
    [{ type: "home" }, "chats"],
    [{ type: "home", home: {}, tab: "skills" }, "skills"],
    [{ type: "home", home: { running: null } }, "skills"],
    [{ type: "home", home: {}, tab: "running" }, "running"],
    [{ type: "home", home: {}, tab: "nowhere" }, "running"],
    [{ type: "thread", thread: { id: "A" } }, "thread"],
    [{ type: "home", home: {}, tab: "chats" }, "thread"],
    [{ type: "thread", thread: { title: "no id" } }, "thread"],
  ];
  for (const [message, view] of steps) {
    await p.send(message);
    check((await p.view()) === view, "home: " + JSON.stringify(message) + " shows " + view, await p.view());
  }
  check(p.errors.length === 0, "home: minimal messages raise no error", p.errors);
  await p.page.close();
}

// ---- Every page-to-app message is posted by a user action, with its fields ----

const settingsState = {
  account: { state: "signedOut" }, name: "", voice: "marin", voices: ["marin", "cedar"], soundsEnabled: true,
  soundsVolume: 0.5, historyEnabled: true, shareScreen: true,
  permissions: { microphone: false, accessibility: false, screen: false }, fileAccess: "Desktop", version: "0.4.0",
  excludedApps: [{ bundle: "org.example.mail", name: "Mail" }],
  runningApps: [{ bundle: "org.example.editor", name: "Editor" }],
};
const inSection = (section, state = settingsState) => [{ type: "state", state, section }];
const inPart = (section, selector) => `section[data-section="${section}"] ${selector}`;
await catalogue("settings", [
  { name: "name", before: inSection("general"), act: (page) => page.fill("#name", "Zoe").then(() => page.press("#name", "Enter")),
    expect: { type: "set", key: "name", value: "Zoe" } },
  { name: "sound effects", act: (page) => page.click(inPart("general", 'input[type="checkbox"]')),
    expect: { type: "set", key: "soundsEnabled", value: false } },
  { name: "volume", act: (page) => page.locator(inPart("general", 'input[type="range"]')).fill("0.75"),
    expect: { type: "set", key: "soundsVolume", value: 0.75 } },
  { name: "voice", before: inSection("voice"), act: (page) => page.selectOption(inPart("voice", "select"), "cedar"),
    expect: { type: "set", key: "voice", value: "cedar" } },
  { name: "preview", before: inSection("voice"), act: (page) => page.click("#previewVoice"),
    expect: { type: "previewVoice", voice: "marin" } },
  { name: "share screen", before: inSection("privacy"), act: (page) => page.click(inPart("privacy", 'input[type="checkbox"]')),
    expect: { type: "set", key: "shareScreen", value: false } },
  { name: "file access", act: (page) => page.click("#fileAccess"), expect: { type: "fileAccess" } },
  { name: "history", before: inSection("history"), act: (page) => page.click(inPart("history", 'input[type="checkbox"]')),
    expect: { type: "set", key: "historyEnabled", value: false } },
  { name: "open history", act: (page) => page.click(inPart("history", 'button:has-text("Open activity")')),
    expect: { type: "openHistory" } },
  { name: "refresh apps", act: (page) => page.click(inPart("history", 'button:has-text("Refresh apps")')),
    expect: { type: "refreshHistoryApps" } },
  { name: "record again", act: (page) => page.click(inPart("history", 'button:has-text("Record again")')),
    expect: { type: "includeHistoryApp", bundle: "org.example.mail" } },
  { name: "don't record", act: (page) => page.click(inPart("history", 'button:has-text("Don\'t record")')),
    expect: { type: "excludeHistoryApp", bundle: "org.example.editor" } },
  { name: "allow", before: inSection("permissions"), act: (page) => page.click(inPart("permissions", 'button:has-text("Allow")')),
    expect: { type: "allow", permission: "microphone" } },
  { name: "check everything", act: (page) => page.click(inPart("permissions", 'button:has-text("Check everything")')),
    expect: { type: "checkEverything" } },
  { name: "google", before: inSection("account"), act: (page) => page.click(inPart("account", 'button:has-text("Google")')),
    expect: { type: "signInGoogle" } },
  { name: "e-mail", act: (page) => page.click(inPart("account", 'button:has-text("email")')),
    expect: { type: "signInEmail" } },
  { name: "sign out", before: inSection("account", { ...settingsState, account: { state: "signedIn", email: "a@b.c" } }),
    act: (page) => page.click(inPart("account", 'button:has-text("Sign out")')), expect: { type: "signOut" } },
  { name: "replay", before: inSection("about"), act: (page) => page.click(inPart("about", 'button:has-text("Replay")')),
    expect: { type: "replayIntro" } },
]);

const scene = (name, extra = {}) => [{ type: "state", state: { scene: name, soundOn: true, accountAvailable: true,
  voices: ["marin", "cedar"], voice: "marin", permissions: {}, ...extra } }];
await catalogue("onboarding", [
  { name: "google", before: scene("signIn"), act: (page) => page.click('button:has-text("Google")'),
    expect: { type: "signInGoogle" } },
  { name: "e-mail", act: (page) => page.fill("#email", "a@b.c").then(() => page.click('button:has-text("Email me")')),
    expect: { type: "signInEmail", email: "a@b.c" } },
  { name: "cancel", before: scene("signIn", { auth: "waitingGoogle" }), act: (page) => page.click('button:has-text("Cancel")'),
    expect: { type: "cancelSignIn" } },
  { name: "next", before: scene("welcome"), act: (page) => page.click("#next"), expect: { type: "next" } },
  { name: "back", act: (page) => page.click("#back"), expect: { type: "back" } },
  { name: "skip", act: (page) => page.click("#skip"), expect: { type: "skip" } },
  { name: "sound off", act: (page) => page.click("#sound"), expect: { type: "setSound", on: false } },
  { name: "key sound", before: scene("voice"), act: (page) => page.click(".key"), expect: { type: "sound", name: "key" } },
  { name: "say", before: scene("say"), act: (page) => page.click('#scene button:has-text("Show me")'),
    expect: { type: "demo", name: "say" } },
  { name: "hand-off", before: scene("handOff"), act: (page) => page.click('#scene button:has-text("Show me")'),
    expect: { type: "demo", name: "handOff" } },
  { name: "allow", before: scene("permissions"), act: (page) => page.click('button:has-text("Allow")'),
    expect: { type: "allow", permission: "microphone" } },
  { name: "name", before: scene("yours"), act: (page) => page.fill("#name", "Ann").then(() => page.press("#name", "Enter")),
    expect: { type: "setName", name: "Ann" } },
  { name: "voice", act: (page) => page.click('#scene button:has-text("cedar")'), expect: { type: "setVoice", voice: "cedar" } },
  { name: "preview", act: (page) => page.click('button:has-text("Preview")'), expect: { type: "previewVoice", voice: "marin" } },
  { name: "typing field", before: scene("type"), act: (page) => page.click('#scene button:has-text("typing field")'),
    expect: { type: "demo", name: "type" } },
  { name: "enter continues", before: scene("welcome"), act: (page) => page.keyboard.press("Enter"),
    expect: { type: "next" } },
  { name: "finish", before: scene("finish", { canContinue: true }), act: (page) => page.click('#next:has-text("Finish")'),
    expect: { type: "finish" } },
  { name: "enter finishes", act: (page) => page.keyboard.press("Enter"), expect: { type: "finish" } },
]);

// Continue that cannot act is shown disabled with what it waits for, and neither a click
// nor Enter posts anything; once it can act it is enabled again.
{
  const p = await open("onboarding");
  await p.send(scene("say", { canContinue: false })[0]);
  await p.forget();
  await p.page.click("#next", { force: true });
  await p.page.keyboard.press("Enter");
  const waiting = await p.page.evaluate(() => ({
    disabled: document.getElementById("next").disabled,
    says: document.querySelector("#scene p.waits")?.textContent ?? "",
  }));
  check(waiting.disabled && waiting.says.includes("Show me"), "onboarding: Continue waits with its reason", waiting);
  check((await p.posted()).length === 0, "onboarding: a Continue that waits posts nothing", await p.posted());
  await p.send(scene("say", { canContinue: true })[0]);
  check(!(await p.page.evaluate(() => document.getElementById("next").disabled)), "onboarding: Continue enabled again");
  check(p.errors.length === 0, "onboarding: no script errors while waiting", p.errors);
  await p.page.close();
}

await catalogue("work", [
  { name: "day", before: [{ type: "work", week: true }], act: (page) => page.click("#dayMode"),
    expect: { type: "range", week: false } },
  { name: "week", act: (page) => page.click("#weekMode"), expect: { type: "range", week: true } },
  { name: "previous", act: (page) => page.click("#previous"), expect: { type: "move", offset: -1 } },
  { name: "next", act: (page) => page.click("#next"), expect: { type: "move", offset: 1 } },
  { name: "today", act: (page) => page.click("#today"), expect: { type: "today" } },
  { name: "timeline", act: (page) => page.click("#timeline"), expect: { type: "timeline" } },
]);

const homeData = {
  chats: [{ id: "A", title: "Draw a chart", last: "Here it is", status: "done", thumb: "", result: true }],
  skills: [{ id: "pay-rent", name: "Pay rent", inputs: ["amount"], steps: ["Open the bank"], inferred: [] }],
  running: { title: "Booking a table", steps: [{ text: "Opening", done: false }] },
};
const homeIn = (tab) => [{ type: "home", home: homeData, tab }];
const openThread = [{ type: "thread", thread: { id: "A", title: "Draw a chart", result: true,
  messages: [{ role: "user", text: "draw a chart", at: 789000000000 }, { role: "assistant", text: "Here it is" }] } }];
await catalogue("home", [
  { name: "open a thread", before: homeIn("chats"), act: (page) => page.click("#list .chat .title"),
    expect: { type: "openThread", id: "A" } },
  { name: "open a result", before: homeIn("chats"), act: (page) => page.click('#list .chat button:has-text("Open")'),
    expect: { type: "openResult", id: "A" } },
  { name: "delete a thread", before: homeIn("chats"), act: (page) => page.click('#list .chat button[aria-label="Delete"]'),
    expect: { type: "deleteThread", id: "A" } },
  { name: "run a skill", before: homeIn("skills"), act: (page) => page.click('#list button:has-text("Run")'),
    expect: { type: "runSkill", name: "Pay rent", id: "pay-rent" } },
  { name: "stop the task", before: homeIn("running"), act: (page) => page.click('#list button:has-text("Stop")'),
    expect: { type: "stopTask" } },
  { name: "ask again", before: openThread, act: (page) => page.click('#thread button:has-text("Ask again")'),
    expect: { type: "askAgain", id: "A" } },
  { name: "open the thread's result", before: openThread,
    act: (page) => page.click('#thread button:has-text("Open result")'), expect: { type: "openResult", id: "A" } },
  { name: "reply", before: openThread,
    act: (page) => page.fill("#replyText", " hi ").then(() => page.click('#thread button:has-text("Send")')),
    expect: { type: "reply", id: "A", text: " hi " } },
  { name: "settings", act: (page) => page.click("#settings"), expect: { type: "settings" } },
  { name: "activity", act: (page) => page.click("#activity"), expect: { type: "activityHistory" } },
  { name: "close", act: (page) => page.click("#close"), expect: { type: "close" } },
]);

{
  // A blank reply, a tab or the way back to the chats posts nothing.
  const p = await open("home");
  for (const message of openThread) await p.send(message);
  await p.forget();
  await p.page.fill("#replyText", " \n ");
  await p.page.click('#thread button:has-text("Send")');
  await p.page.click('#thread button:has-text("Chats")');
  await p.page.click('#tabs button[data-tab="skills"]');
  check((await p.view()) === "skills", "home: a tab shows its list", await p.view());
  check((await p.posted()).length === 0, "home: posts nothing for a blank reply or a tab", await p.posted());
  await p.page.close();
}

// ---- Markup in every text field of every payload stays text ----

{
  const p = await open("settings");
  const app = { bundle: MARKUP, name: MARKUP };
  await p.send({ type: "state", state: { ...settingsState, account: { state: "signedIn", email: MARKUP }, name: MARKUP,
    voice: MARKUP, voices: [MARKUP], fileAccess: MARKUP, version: MARKUP, excludedApps: [app], runningApps: [app] } });
  await p.send({ type: "previewing", voice: MARKUP });
  await markupStayedText(p, "settings");
  check(await p.page.evaluate((m) => document.body.textContent.includes(m), MARKUP), "settings: markup shown as text");
  await p.page.close();
}

{
  const p = await open("onboarding");
  for (const name of ["signIn", "yours", "permissions"]) {
    await p.send({ type: "state", state: { scene: name, soundOn: true, auth: "signedOut", email: MARKUP, authError: MARKUP,
      name: MARKUP, voice: MARKUP, voices: [MARKUP], permissions: { [MARKUP]: true } } });
    await p.send({ type: "key", key: MARKUP });
    await p.send({ type: "demoDone", name: MARKUP });
    await markupStayedText(p, "onboarding " + name);
  }
  await p.send({ type: "state", state: { scene: "signIn", soundOn: true, auth: "signedOut", authError: MARKUP } });
  check(await p.page.evaluate((m) => document.body.textContent.includes(m), MARKUP), "onboarding: markup shown as text");
  await p.page.close();
}

{
  const p = await open("work");
  await p.send({ type: "work", week: false, recording: true, status: MARKUP, error: MARKUP,
    appIcons: { [MARKUP]: "x", Editor: "data:image/png;base64,iVBORw0KGgo=" },
    days: [{ start: 1774393200, seconds: 300, otherSeconds: 0,
             tasks: [{ key: MARKUP, title: MARKUP, app: MARKUP, seconds: 300, segments: [] },
                     { key: "k", title: "t", app: "Editor", seconds: 60, segments: [] }] }] });
  await markupStayedText(p, "work");
  const images = await p.page.evaluate(() => Array.from(document.images, (img) => img.getAttribute("src")));
  check(isDeepStrictEqual(images, ["data:image/png;base64,iVBORw0KGgo="]), "work: only PNG data URLs become images", images);
  check(await p.page.evaluate((m) => document.body.textContent.includes(m), MARKUP), "work: markup shown as text");
  await p.page.close();
}

{
  const p = await open("home");
  const png = "data:image/png;base64,iVBORw0KGgo=";
  const home = {
    chats: [{ id: MARKUP, title: MARKUP, last: MARKUP, status: MARKUP, thumb: MARKUP, result: true },
            { id: "B", title: "t", last: "l", status: "done", thumb: png }],
    skills: [{ id: MARKUP, name: MARKUP, steps: [MARKUP], symbol: MARKUP, appIcon: MARKUP }],
    running: { title: MARKUP, detail: MARKUP },
  };
  for (const tab of ["chats", "skills", "running"]) {
    await p.send({ type: "home", home, tab });
    await markupStayedText(p, "home " + tab);
    check(await p.page.evaluate((m) => document.body.textContent.includes(m), MARKUP), "home: markup shown as text in " + tab);
  }
  await p.send({ type: "home", home, tab: "chats" });
  const images = await p.page.evaluate(() => Array.from(document.images, (img) => img.getAttribute("src")));
  check(isDeepStrictEqual(images, [png]), "home: only PNG data URLs become thumbnails", images);
  await p.send({ type: "thread", thread: { id: "A", title: MARKUP, messages: [{ role: MARKUP, text: MARKUP, at: MARKUP }] } });
  await markupStayedText(p, "home thread");
  check(await p.page.evaluate((m) => document.body.textContent.includes(m), MARKUP), "home: markup shown as text in a thread");
  check(p.errors.length === 0, "home: hostile payloads raise no error", p.errors);
  await p.page.close();
}

await browser.close();
if (failures > 0) {
  console.error(`${failures} page check(s) failed`);
  process.exit(1);
}
console.log("page checks passed");
