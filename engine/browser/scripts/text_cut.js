// Cuts a text to its first `limit` UTF-16 units, one unit earlier when the cut would keep
// the lone first half of a surrogate pair.
const cutText = (text, limit) => {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
};
// The rendered text of an element, else its text content, trimmed and cut.
const elementText = (element) =>
  cutText(String(element.innerText || element.textContent || '').trim(), 10000);
