// The peer side of bench/chat-ingest: whatsapp-chat-parser reads one export as UTF-8.
// Usage: node bench/chat-ingest-peer.mjs compare|parse EXPORT OUT [OPTIONS_JSON]
//   compare: writes [{"author", "date"}] per message (date in UTC to the second, or null)
//   parse:   writes JSON.stringify of the parsed messages (the timed work)
import { readFileSync, writeFileSync } from 'node:fs';
import { parseString } from 'whatsapp-chat-parser';

const [mode, exportPath, outPath, optionsText] = process.argv.slice(2);
const options = optionsText ? JSON.parse(optionsText) : {};
const messages = parseString(readFileSync(exportPath, 'utf8'), options);
if (mode === 'compare') {
  const rows = messages.map((m) => ({
    author: m.author ?? null,
    date: Number.isNaN(m.date.getTime()) ? null : m.date.toISOString().replace(/\.\d{3}Z$/, 'Z'),
  }));
  writeFileSync(outPath, JSON.stringify(rows));
} else {
  writeFileSync(outPath, JSON.stringify(messages));
}
