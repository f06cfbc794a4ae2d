function () {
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
  const selectorOf = (element) => {
    if (element.id) {
      const byId = '#' + CSS.escape(element.id);
      if (document.querySelectorAll(byId).length === 1) return byId;
    }
    const steps = [];
    let node = element;
    while (node && node.nodeType === Node.ELEMENT_NODE && node !== document.documentElement) {
      let step = node.tagName.toLowerCase();
      const parent = node.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((c) => c.tagName === node.tagName);
        if (same.length > 1) step += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
      }
      steps.unshift(step);
      node = parent;
    }
    return 'html>' + steps.join('>');
  };
  return Array.from(this, (element) => {
    const rect = element.getBoundingClientRect();
    return {
      selector: selectorOf(element),
      label: labelOf(element),
      role: roleOf(element),
      enabled: !(element.disabled === true || element.getAttribute('aria-disabled') === 'true'),
      frame: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    };
  });
}
