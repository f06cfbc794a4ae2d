(() => {
  const candidates = document.querySelectorAll(
    'button, a, input, textarea, select, [role], [contenteditable="true"]');
  const visible = [];
  for (const element of candidates) {
    if (visible.length >= 1000) break;
    const rect = element.getBoundingClientRect();
    if (!(rect.width > 0 && rect.height > 0)) continue;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden' || style.display === 'none') continue;
    visible.push(element);
  }
  return visible;
})()
