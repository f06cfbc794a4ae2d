// The peer side of bench/web-latency: playwright-core in one warm Node process does the
// snapshot and act work of the engine with the engine's own page scripts, on the same page.
// Usage: node bench/web-latency-peer.mjs CDP_URL URL_PART ROUNDS
// Prints one JSON object: per-round milliseconds of "snapshot", "act" and "natural_act".
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const [cdpURL, urlPart, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const scripts = join(dirname(fileURLToPath(import.meta.url)), '..', 'engine', 'browser', 'scripts');
const collector = readFileSync(join(scripts, 'web_snapshot_collector.js'), 'utf8');
const descriptor = readFileSync(join(scripts, 'web_element_descriptor.js'), 'utf8');
const act = readFileSync(join(scripts, 'web_act.js'), 'utf8');
const labelRules = readFileSync(join(scripts, 'label_rules.js'), 'utf8');

// The page scripts take their element or array as `this`; Playwright passes it as the
// first argument. The descriptor and the act function see the label rules as the engine
// embeds them: defined just before the function.
const describe = new Function('elements', `${labelRules}return (${descriptor}).call(elements);`);
const perform = new Function('element', 'args', `${labelRules}return (${act}).apply(element, args);`);

const browser = await chromium.connectOverCDP(cdpURL);
const page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().includes(urlPart));
if (!page) throw new Error(`no page whose address contains ${urlPart}`);

async function snapshot() {
  const array = await page.evaluateHandle(collector);
  const descriptors = await array.evaluate(describe);
  const properties = await array.getProperties();
  const elements = [];
  for (const [name, handle] of properties) {
    if (/^[0-9]+$/.test(name)) elements[Number(name)] = handle.asElement();
    else await handle.dispose();
  }
  return { array, descriptors, elements };
}

async function release(taken) {
  for (const element of taken.elements) if (element) await element.dispose();
  await taken.array.dispose();
}

const now = () => performance.now();
const result = { snapshot: [], act: [], natural_act: [] };
for (let round = -1; round < rounds; ++round) {
  const t0 = now();
  const taken = await snapshot();
  const t1 = now();
  const index = taken.descriptors.findIndex((d) => d.selector === `#in-${(round + 100) % 100}`);
  const d = taken.descriptors[index];
  const element = taken.elements[index];
  const value = `peer-${round}`;
  const t2 = now();
  const checked = await element.evaluate(perform, [d.selector, d.label, d.role, 'set', value, false]);
  const done = await element.evaluate(perform, [d.selector, d.label, d.role, 'set', value, true]);
  await release(taken);
  const t3 = now();
  if (!checked.ok || !done.ok || !done.verified) throw new Error(`peer act failed: ${JSON.stringify(done)}`);
  const natural = page.locator(`#in-${(round + 50) % 100}`);
  const t4 = now();
  await natural.fill(value);
  await natural.inputValue();
  const t5 = now();
  if (round >= 0) {
    result.snapshot.push(t1 - t0);
    result.act.push(t3 - t2);
    result.natural_act.push(t5 - t4);
  }
}
console.log(JSON.stringify(result));
await browser.close();
