// The label and role rules of every page script that names an element, so the snapshot and
// the act step compute the same label and role for the same element. A password field's
// value is never a label source: secrets stay out of labels.
const labelOf = (element) => {
  const isPassword = element.localName === 'input' && element.type === 'password';
  const sources = [
    element.getAttribute('aria-label'),
    element.innerText,
    isPassword ? '' : element.value,
    element.title,
    element.placeholder,
  ];
  let label = '';
  for (const source of sources) {
    if (typeof source === 'string' && source.length > 0) {
      label = source;
      break;
    }
  }
  label = label.trim();
  if (label.length > 500) {
    const last = label.charCodeAt(499);
    label = label.slice(0, last >= 0xD800 && last <= 0xDBFF ? 499 : 500);
  }
  return label;
};
const roleOf = (element) => {
  const role = element.getAttribute('role');
  return role ? role : element.tagName.toLowerCase();
};
